/*
 * Converts property lists, XML or binary, into Value and back, with libplist doing the byte work.
 * Reading goes through `parse`, which refuses empty or oversized input and runs the byte-level
 * shape check for nesting, NUL characters and element count before libplist builds a tree;
 * `toValue` then walks that tree recursively. Writing goes the other way: `toNode` builds a
 * libplist tree from a Value, and `toXml`, `toBinary` or `writeFile` serialize it. Each refusal on
 * one side matches one on the other, so whatever is read can be written back. Dates and large
 * integers are read through `binaryObject`, which re-encodes a single node to get its value whole.
 */
#include "kit/store/PropertyList.h"

#include <plist/plist.h>

#include "kit/core/Nesting.h"
#include "kit/core/Utf8.h"
#include "kit/store/PropertyListShape.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

namespace kit {

namespace {

// More elements than any file the app reads holds; a binary file that names one object many
// times over could otherwise make libplist build billions of copies of it.
constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 20;

// Seconds from 1970-01-01 to 2001-01-01, the origin of property-list dates.
constexpr long long kReferenceDateOffset = 978307200;
// The instants that the text form of a date can spell: years 0001 to 9999.
constexpr double kEarliestDate = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLatestDate = 253402300799.0;    // 9999-12-31T23:59:59Z

// Deleter for PlistPtr, which frees a node and everything under it. Calling `release()` on a child
// hands it to the parent array or dictionary, which then owns it.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// `error` is optional; a caller that passes nullptr gets only the nullopt or false.
void setError(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
}

struct BinaryFree {
    void operator()(char* data) const { plist_to_bin_free(data); }
};

// The binary form of the single object `node`: its marker byte, then its content. libplist's
// accessors cut some values short (a date to 32-bit seconds, an integer to 64 bits without
// telling a large unsigned one from a negative one) where its binary writer keeps them whole.
std::optional<Bytes> binaryObject(plist_t node) {
    // Serializes a standalone copy of the node, which is freed when this function returns.
    PlistPtr copy(plist_copy(node));
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(copy.get(), &raw, &length);
    std::unique_ptr<char, BinaryFree> data(raw);
    // Header, the object, a one-entry offset table, the trailer.
    constexpr uint32_t kHeader = 8, kTrailer = 32;
    // The slice runs from the end of the header to the start of the trailer, so it also carries
    // the offset table after the object. Callers read only the marker byte and the bytes right
    // after it.
    if (!data || length <= kHeader + kTrailer) return std::nullopt;
    return Bytes(data.get() + kHeader, data.get() + length - kTrailer);
}

// The instant of a date node in UTC as XML property lists spell it, whole seconds (rounded
// down); nullopt when the date has no such text.
std::optional<std::string> dateText(plist_t node) {
    auto object = binaryObject(node);
    // Marker 0x33 is a date held as an 8-byte float. Bytes 1 to 8 are its big-endian IEEE bits,
    // counting seconds from 2001-01-01.
    if (!object || object->size() < 9 || (*object)[0] != 0x33) return std::nullopt;
    uint64_t bits = 0;
    for (int i = 1; i <= 8; ++i) bits = (bits << 8) | (*object)[i];
    double sinceReference = 0;
    static_assert(sizeof sinceReference == sizeof bits);
    std::memcpy(&sinceReference, &bits, sizeof bits);
    // Rounding down keeps instants before the origin right. For example, -0.5 becomes -1, which is
    // Unix 978307199, or 2000-12-31T23:59:59Z.
    const double unixSeconds =
        std::floor(sinceReference) + static_cast<double>(kReferenceDateOffset);
    // The test is written negated so that NaN, which fails every comparison, is refused too. The
    // range also keeps the year to four digits and the cast to time_t in range.
    if (!(unixSeconds >= kEarliestDate && unixSeconds <= kLatestDate)) return std::nullopt;
    std::time_t instant = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    if (!gmtime_r(&instant, &parts)) return std::nullopt;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

// The integer of a node as a signed 64-bit number; nullopt for an unsigned one beyond that
// range, which libplist writes as a 16-byte integer.
std::optional<int64_t> integerValue(plist_t node) {
    uint64_t bits = 0;
    // Gives the node's raw 64 bits, whatever their sign.
    plist_get_uint_val(node, &bits);
    // The node keeps 64 bits; negative integers are stored in two's complement.
    if (bits <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(bits);
    }
    // Above that range, the bits are either a negative number or a large unsigned one. Only the
    // binary marker tells them apart: 0x14, a 16-byte integer, is the unsigned case and is
    // refused. Anything else is negative; for example, bits 0xFFFFFFFFFFFFFFFF cast back to -1.
    auto object = binaryObject(node);
    if (!object || object->empty() || (*object)[0] == 0x14) return std::nullopt;
    return static_cast<int64_t>(bits);
}

// `depth` is the number of arrays and dictionaries around `node`.
std::optional<Value> toValue(plist_t node, int depth, std::string* error) {
    // Each refusal below matches one in `toNode`, so a value that is read can always be written
    // back.
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            auto number = integerValue(node);
            if (!number) {
                setError(error, "integer beyond the signed 64-bit range");
                return std::nullopt;
            }
            return Value(*number);
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Value(number);
        }
        // Dictionary keys that arrive as key nodes are read like strings.
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The copy goes by length, so an embedded NUL survives and is caught below, rather
            // than silently cutting the text short. A null pointer reads as an empty text.
            std::string value(text ? text : "", text ? length : 0);
            if (!isValidUtf8(value)) {
                setError(error, "a text is not valid UTF-8");
                return std::nullopt;
            }
            if (value.find('\0') != std::string::npos) {
                setError(error, "a text holds a NUL character");
                return std::nullopt;
            }
            return Value(std::move(value));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            Value::binary_t::container_type content;
            // A null data pointer yields empty binary content.
            if (bytes) content.assign(bytes, bytes + length);
            return Value::binary(std::move(content));
        }
        case PLIST_DATE: {
            auto text = dateText(node);
            if (!text) {
                setError(error, "a date outside the years 1 to 9999");
                return std::nullopt;
            }
            // A date becomes plain text, and writing it back produces a string, not a date.
            return Value(std::move(*text));
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            if (uid > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                setError(error, "integer beyond the signed 64-bit range");
                return std::nullopt;
            }
            // The UID limit matches the integer limit, so the {"CF$UID": n} object writes back as
            // an integer inside a dictionary.
            return Value::object({{"CF$UID", static_cast<int64_t>(uid)}});
        }
        case PLIST_ARRAY: {
            // `depth` counts the enclosing containers and the root is at 0. A container at
            // kMaxNesting leaves the switch through `break` and ends at the "nested too deeply"
            // error below. The byte-level shape check has already measured this; this is a second
            // guard on the built tree.
            if (depth >= kMaxNesting) break;
            Value array = Value::array();
            uint32_t count = plist_array_get_size(node);
            for (uint32_t i = 0; i < count; ++i) {
                auto element = toValue(plist_array_get_item(node, i), depth + 1, error);
                if (!element) return std::nullopt;
                array.push_back(std::move(*element));
            }
            return array;
        }
        case PLIST_DICT: {
            if (depth >= kMaxNesting) break;
            Value dict = Value::object();
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            // The iterator and each key returned by `plist_dict_next_item` are freed with
            // `std::free` on every exit path, including the early error returns.
            std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
            for (;;) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &rawKey, &item);
                std::unique_ptr<char, decltype(&std::free)> keyOwner(rawKey, &std::free);
                // A null item marks the end of the dictionary.
                if (!item) break;
                std::string key = rawKey ? rawKey : "";
                if (!isValidUtf8(key)) {
                    setError(error, "a dictionary key is not valid UTF-8");
                    return std::nullopt;
                }
                auto element = toValue(item, depth + 1, error);
                if (!element) return std::nullopt;
                // If the tree ever yields the same key twice, the later value replaces the earlier
                // one.
                dict[key] = std::move(*element);
            }
            return dict;
        }
        default:
            setError(error, "unsupported element");
            return std::nullopt;
    }
    setError(error, "nested too deeply");
    return std::nullopt;
}

// `depth` is the number of arrays and dictionaries around `value`.
PlistPtr toNode(const Value& value, int depth, std::string* error) {
    // Only arrays and dictionaries count toward the limit, so a scalar may sit at depth
    // kMaxNesting, as `toValue` also allows.
    if (value.is_structured() && depth >= kMaxNesting) {
        setError(error, "nested too deeply");
        return nullptr;
    }
    switch (value.type()) {
        case Value::value_t::boolean:
            return PlistPtr(plist_new_bool(value.get<bool>() ? 1 : 0));
        case Value::value_t::number_integer:
            // A negative integer is stored as its two's-complement bits; for example, -1 becomes
            // 0xFFFFFFFFFFFFFFFF. `integerValue` turns these bits back into the negative number on
            // reading.
            return PlistPtr(plist_new_uint(static_cast<uint64_t>(value.get<int64_t>())));
        case Value::value_t::number_unsigned: {
            auto number = value.get<uint64_t>();
            // Such a number would be written as a 16-byte integer, which reading refuses.
            if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                setError(error, "integer beyond the signed 64-bit range");
                return nullptr;
            }
            return PlistPtr(plist_new_uint(number));
        }
        case Value::value_t::number_float:
            return PlistPtr(plist_new_real(value.get<double>()));
        case Value::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (text.find('\0') != std::string::npos) {
                setError(error, "a text holds a NUL character");
                return nullptr;
            }
            // `c_str` would end the text at its first NUL, which is why those texts are refused
            // above.
            return PlistPtr(plist_new_string(text.c_str()));
        }
        case Value::value_t::binary: {
            const auto& bytes = value.get_binary();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case Value::value_t::array: {
            PlistPtr array(plist_new_array());
            for (const auto& element : value) {
                // A null element is left out, so later elements of the array move down one index.
                if (element.is_null()) continue;
                PlistPtr child = toNode(element, depth + 1, error);
                if (!child) return nullptr;
                // After `release`, the array owns the child, so it is not freed twice.
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case Value::value_t::object: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, element] : value.items()) {
                if (element.is_null()) continue;
                if (key.find('\0') != std::string::npos) {
                    setError(error, "a dictionary key holds a NUL character");
                    return nullptr;
                }
                PlistPtr child = toNode(element, depth + 1, error);
                if (!child) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), child.release());
            }
            return dict;
        }
        case Value::value_t::null:
            setError(error, "null has no property-list form");
            return nullptr;
        default:
            setError(error, "value has no property-list form");
            return nullptr;
    }
}

}  // namespace

std::optional<Value> PropertyList::parse(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "empty data");
        return std::nullopt;
    }
    // The input must fit the 32-bit length that `plist_from_memory` takes.
    if (bytes.size() >= std::numeric_limits<uint32_t>::max()) {
        setError(error, "too large");
        return std::nullopt;
    }
    // Measured on the raw bytes, so a binary file that names one object many times is refused
    // before libplist unfolds it.
    if (auto fault = propertyListShapeFault(bytes, kMaxNesting, kMaxElements)) {
        setError(error, std::move(*fault));
        return std::nullopt;
    }
    // The XML reader expects a terminated buffer; a copy gives it one.
    std::string buffer(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    plist_t raw = nullptr;
    // Whether the input is XML or binary is left to libplist to detect. Failure shows up only as a
    // null root, which is tested next.
    plist_from_memory(buffer.data(), static_cast<uint32_t>(buffer.size()), &raw);
    PlistPtr root(raw);
    if (!root) {
        setError(error, "not a property list");
        return std::nullopt;
    }
    return toValue(root.get(), 0, error);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, std::string* error) {
    std::error_code readError;
    auto bytes = Files::readAll(path, readError);
    if (!bytes) {
        setError(error, path.string() + ": " + readError.message());
        return std::nullopt;
    }
    std::string reason;
    // Uses a local reason so that the path can be put in front of parse's own reason.
    auto value = parse(*bytes, &reason);
    if (!value) setError(error, path.string() + ": " + reason);
    return value;
}

std::optional<std::string> PropertyList::toXml(const Value& value, std::string* error) {
    PlistPtr root = toNode(value, 0, error);
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) {
        setError(error, "could not be encoded");
        return std::nullopt;
    }
    std::string text(xml, length);
    // The text has already been copied, so libplist's buffer is released here.
    plist_to_xml_free(xml);
    return text;
}

std::optional<Bytes> PropertyList::toBinary(const Value& value, std::string* error) {
    PlistPtr root = toNode(value, 0, error);
    if (!root) return std::nullopt;
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &binary, &length);
    if (!binary) {
        setError(error, "could not be encoded");
        return std::nullopt;
    }
    Bytes bytes(binary, binary + length);
    // Released only after the bytes have been copied out.
    plist_to_bin_free(binary);
    return bytes;
}

bool PropertyList::writeFile(const Value& value, const std::filesystem::path& path, std::string* error) {
    auto xml = toXml(value, error);
    if (!xml) return false;
    std::error_code writeError;
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size());
    // Only XML is written to files; the replacement is atomic, with owner read and write
    // permissions.
    if (!Files::writeAtomically(path, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                writeError)) {
        setError(error, path.string() + ": " + writeError.message());
        return false;
    }
    return true;
}

}  // namespace kit
