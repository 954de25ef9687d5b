#include "kit/store/PropertyListShape.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace kit {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
    return value;
}

// The object graph of a binary property list, walked without recursion. Each object's depth
// and element count are worked out once, however many containers refer to it, so a file that
// shares one object many times over is measured at the cost of its size.
class BinaryShape {
public:
    BinaryShape(std::span<const std::uint8_t> bytes, int maxNesting, std::uint64_t maxElements)
        : bytes_(bytes), maxNesting_(maxNesting), maxElements_(maxElements) {}

    std::optional<std::string> fault() {
        if (bytes_.size() < kBinaryMagic.size() + kTrailerSize) return "binary data cut short";
        const std::uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        table_ = bigEndian(trailer + 24, 8);
        end_ = bytes_.size() - kTrailerSize;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 ||
            top >= count_ || table_ < kBinaryMagic.size() || table_ > end_ ||
            count_ > (end_ - table_) / offsetSize_) {
            return "binary trailer damaged";
        }
        depth_.assign(count_, kUnknown);
        elements_.assign(count_, 0);
        if (auto problem = enter(top)) return problem;
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next == frame.refCount) {
                const std::uint64_t index = frame.index;
                depth_[index] = frame.deepest + 1;
                elements_[index] = frame.elements;
                stack_.pop_back();
                if (auto problem = fold(index)) return problem;
                continue;
            }
            const std::uint64_t child = bigEndian(frame.refs + frame.next * refSize_, refSize_);
            ++frame.next;
            if (auto problem = enter(child)) return problem;
        }
        return std::nullopt;
    }

private:
    static constexpr int kUnknown = -1;
    static constexpr int kOpen = -2;

    // A container being walked: which of its references comes next, and what its walked
    // children add up to.
    struct Frame {
        std::uint64_t index;
        const std::uint8_t* refs;
        std::uint64_t refCount;
        std::uint64_t next = 0;
        int deepest = 0;
        std::uint64_t elements = 1;
    };

    // Adds a finished object to the container that refers to it.
    std::optional<std::string> fold(std::uint64_t index) {
        if (stack_.empty()) return std::nullopt;
        Frame& parent = stack_.back();
        if (static_cast<std::uint64_t>(depth_[index]) + stack_.size() >
            static_cast<std::uint64_t>(maxNesting_)) {
            return "nested too deeply";
        }
        parent.deepest = std::max(parent.deepest, depth_[index]);
        parent.elements += elements_[index];
        if (parent.elements > maxElements_) return "too many elements";
        return std::nullopt;
    }

    std::optional<std::string> enter(std::uint64_t index) {
        if (index >= count_) return "a reference to a missing object";
        if (depth_[index] == kOpen) return "an object contains itself";
        if (depth_[index] == kUnknown) {
            Frame frame{index, nullptr, 0};
            if (auto problem = read(frame)) return problem;
            if (frame.refs) {
                if (stack_.size() + 1 > static_cast<std::size_t>(maxNesting_)) {
                    return "nested too deeply";
                }
                depth_[index] = kOpen;
                stack_.push_back(frame);
                return std::nullopt;
            }
            depth_[index] = 0;
            elements_[index] = 1;
        }
        if (stack_.empty() && elements_[index] > maxElements_) return "too many elements";
        return fold(index);
    }

    // The element count of the object at `at` and where its content starts: the low half of
    // its marker, or an integer object after the marker when that half is 0xF.
    bool countOf(std::size_t at, std::uint64_t& count, std::size_t& content) const {
        count = bytes_[at] & 0x0F;
        content = at + 1;
        if (count != 0x0F) return true;
        if (content >= end_) return false;
        const std::uint8_t marker = bytes_[content];
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        if (width > end_ - content - 1) return false;
        count = bigEndian(bytes_.data() + content + 1, width);
        content += 1 + width;
        return true;
    }

    // Reads the object of `frame.index`: a container gets its references, a text is checked.
    std::optional<std::string> read(Frame& frame) const {
        const std::uint64_t at =
            bigEndian(bytes_.data() + table_ + frame.index * offsetSize_, offsetSize_);
        if (at < kBinaryMagic.size() || at >= end_) return "an object outside the data";
        const std::size_t offset = static_cast<std::size_t>(at);
        std::uint64_t count = 0;
        std::size_t content = 0;
        switch (bytes_[offset] >> 4) {
            case 0x5:  // ASCII text
                if (!countOf(offset, count, content) || count > end_ - content) break;
                if (std::memchr(bytes_.data() + content, 0, count)) {
                    return "a text holds a NUL character";
                }
                return std::nullopt;
            case 0x6:  // UTF-16 text
                if (!countOf(offset, count, content) || count > (end_ - content) / 2) break;
                for (std::uint64_t i = 0; i < count; ++i) {
                    if (bytes_[content + 2 * i] == 0 && bytes_[content + 2 * i + 1] == 0) {
                        return "a text holds a NUL character";
                    }
                }
                return std::nullopt;
            case 0xA:  // array
            case 0xC:  // set
                if (!countOf(offset, count, content) || count > (end_ - content) / refSize_) break;
                frame.refs = bytes_.data() + content;
                frame.refCount = count;
                return std::nullopt;
            case 0xD:  // dictionary: the keys' references, then the values'
                if (!countOf(offset, count, content) || count > (end_ - content) / refSize_ / 2)
                    break;
                frame.refs = bytes_.data() + content;
                frame.refCount = 2 * count;
                return std::nullopt;
            default:
                return std::nullopt;
        }
        return "an object runs past the data";
    }

    std::span<const std::uint8_t> bytes_;
    int maxNesting_;
    std::uint64_t maxElements_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t table_ = 0;
    std::size_t end_ = 0;
    std::vector<int> depth_;
    std::vector<std::uint64_t> elements_;
    std::vector<Frame> stack_;
};

// The elements of an XML property list, scanned the way libplist's reader takes them apart:
// comments, CDATA sections, processing instructions, the document type and quoted attribute
// values are skipped as it skips them, so the nesting counted here is the nesting it would
// build.
class XmlShape {
public:
    XmlShape(std::span<const std::uint8_t> bytes, int maxNesting)
        : pos_(reinterpret_cast<const char*>(bytes.data())),
          end_(pos_ + bytes.size()),
          maxNesting_(maxNesting) {}

    std::optional<std::string> fault() {
        // XML has no NUL character; the reader would put one into a text or a key.
        if (std::memchr(pos_, 0, static_cast<std::size_t>(end_ - pos_))) {
            return "a text holds a NUL character";
        }
        const std::string malformed = "malformed XML";
        int depth = 0;
        std::vector<bool> open;  // the elements open around here; true for an array or a dict
        bool seenElement = false;
        for (;;) {
            skipBlanks();
            if (pos_ == end_) return std::nullopt;
            // The reader stops at what follows the closed outermost element.
            if (*pos_ != '<' && open.empty() && seenElement) return std::nullopt;
            if (*pos_ != '<' || ++pos_ == end_) return malformed;
            if (*pos_ == '?') {
                if (!skipPast("?>", true)) return malformed;
                continue;
            }
            if (*pos_ == '!') {
                if (startsWith("!--")) {
                    pos_ += 3;
                    if (!skipPast("-->", false)) return malformed;
                } else if (startsWith("!DOCTYPE")) {
                    pos_ += 8;
                    if (!skipTo("[>", true)) return malformed;
                    if (*pos_ == '[') {
                        if (!skipPast("]>", true)) return malformed;
                    } else {
                        ++pos_;
                    }
                } else {
                    return malformed;
                }
                continue;
            }
            const char* name = pos_;
            if (!skipTo(" \r\n\t<>", false)) return malformed;
            const std::string_view tag(name, static_cast<std::size_t>(pos_ - name));
            if (*pos_ != '>' && !skipTo("<>", true)) return malformed;
            if (*pos_ != '>') return malformed;
            const bool empty = pos_[-1] == '/';
            ++pos_;
            seenElement = true;
            if (empty) continue;
            if (!tag.empty() && tag.front() == '/') {
                if (open.empty()) return malformed;
                if (open.back()) --depth;
                open.pop_back();
                continue;
            }
            if (isTextElement(tag)) {
                if (!skipText()) return malformed;
                continue;
            }
            const bool container = tag == "array" || tag == "dict";
            if (container) ++depth;
            open.push_back(container);
            if (depth > maxNesting_ || open.size() > static_cast<std::size_t>(maxNesting_) + 2) {
                return "nested too deeply";
            }
        }
    }

private:
    static bool isTextElement(std::string_view tag) {
        for (std::string_view text :
             {"key", "string", "integer", "real", "date", "data", "true", "false"}) {
            if (tag == text) return true;
        }
        return false;
    }

    bool startsWith(std::string_view text) const {
        return static_cast<std::size_t>(end_ - pos_) >= text.size() &&
               std::memcmp(pos_, text.data(), text.size()) == 0;
    }

    void skipBlanks() {
        while (pos_ != end_ && (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\r' || *pos_ == '\n'))
            ++pos_;
    }

    // Moves past a double-quoted part that starts here; false when it is not closed.
    bool skipQuoted() {
        const void* close = std::memchr(pos_ + 1, '"', static_cast<std::size_t>(end_ - pos_ - 1));
        if (!close) return false;
        pos_ = static_cast<const char*>(close) + 1;
        return true;
    }

    // Moves to the next of the characters `stops`; false when there is none.
    bool skipTo(std::string_view stops, bool skipQuotes) {
        while (pos_ != end_) {
            if (skipQuotes && *pos_ == '"') {
                if (!skipQuoted()) return false;
                continue;
            }
            if (stops.find(*pos_) != std::string_view::npos) return true;
            ++pos_;
        }
        return false;
    }

    // Moves past the next `marker`; false when there is none.
    bool skipPast(std::string_view marker, bool skipQuotes) {
        while (pos_ != end_) {
            if (startsWith(marker)) {
                pos_ += marker.size();
                return true;
            }
            if (skipQuotes && *pos_ == '"') {
                if (!skipQuoted()) return false;
                continue;
            }
            ++pos_;
        }
        return false;
    }

    // Moves past the content and the closing tag of a text element, which may hold comments
    // and CDATA sections but no elements.
    bool skipText() {
        for (;;) {
            if (!skipTo("<", false) || ++pos_ == end_) return false;
            if (startsWith("!--")) {
                pos_ += 3;
                if (!skipPast("-->", false)) return false;
            } else if (startsWith("![CDATA[")) {
                pos_ += 8;
                if (!skipPast("]]>", false)) return false;
            } else if (*pos_ == '/') {
                return skipPast(">", false);
            } else {
                return false;
            }
        }
    }

    const char* pos_;
    const char* end_;
    int maxNesting_;
};

}  // namespace

std::optional<std::string> propertyListShapeFault(std::span<const std::uint8_t> bytes,
                                                  int maxNesting, std::uint64_t maxElements) {
    if (bytes.size() >= kBinaryMagic.size() &&
        std::memcmp(bytes.data(), kBinaryMagic.data(), kBinaryMagic.size()) == 0) {
        return BinaryShape(bytes, maxNesting, maxElements).fault();
    }
    return XmlShape(bytes, maxNesting).fault();
}

}  // namespace kit
