#include "kit/ui/Font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "kit/core/Log.h"
#include "kit/store/Bundle.h"

namespace kit {

namespace {

constexpr double kDefaultPointSize = 17;
constexpr std::string_view kEllipsis = "\u2026";

double validSize(double size) { return std::isfinite(size) && size > 0 ? size : kDefaultPointSize; }

// Which family draws a character: the font's own packaged face, the pinned one or the fallback.
enum class Family { Packaged, Pinned, Fallback };

enum class Weight { Regular, Bold };

// The pinned faces, the fallback faces, the scaled fonts made from them and which family draws
// each character. Loaded on first use and kept for the life of the process, so every pointer
// handed out stays valid.
class FaceCache {
public:
    static FaceCache& shared() {
        static FaceCache* cache = new FaceCache();
        return *cache;
    }

    // `name` is the font's name; it matters for the packaged family only.
    cairo_font_face_t* face(Family family, Weight weight, const std::string& name = {}) {
        std::lock_guard lock(mutex_);
        return slotLocked(family, weight, name).cairo;
    }

    cairo_scaled_font_t* scaledFont(Family family, Weight weight, double size,
                                    const std::string& name = {}) {
        std::lock_guard lock(mutex_);
        auto key = std::make_tuple(family, weight, size,
                                   family == Family::Packaged ? name : std::string());
        auto it = scaled_.find(key);
        if (it != scaled_.end()) return it->second;
        cairo_matrix_t fontMatrix, ctm;
        cairo_matrix_init_scale(&fontMatrix, size, size);
        cairo_matrix_init_identity(&ctm);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_scaled_font_t* font = cairo_scaled_font_create(slotLocked(family, weight, name).cairo,
                                                             &fontMatrix, &ctm, options);
        cairo_font_options_destroy(options);
        scaled_.emplace(key, font);
        return font;
    }

    // The family that draws `cp`: the face packaged under the font's name when there is one
    // with a glyph for it; else the pinned one when it has one, else the fallback when that has
    // one, else the pinned one (its box). Remembered per character.
    Family familyFor(Weight weight, char32_t cp, const std::string& name) {
        if (hasPackagedGlyph(name, cp)) return Family::Packaged;
        // Plain ASCII is always DejaVu's; this keeps the common case off the map.
        if (cp < 0x80) return Family::Pinned;
        std::lock_guard lock(mutex_);
        auto& known = families_[index(weight)];
        auto it = known.find(cp);
        if (it != known.end()) return it->second;
        Family family = Family::Pinned;
        // Without a FreeType face to ask (the pinned font is missing and cairo's own face stands
        // in), the pinned family is taken to have every character, as it did before the fallback.
        if (!hasGlyph(slotLocked(Family::Pinned, weight), cp).value_or(true) &&
            hasGlyph(slotLocked(Family::Fallback, weight), cp).value_or(false)) {
            family = Family::Fallback;
        }
        known.emplace(cp, family);
        return family;
    }

private:
    struct Slot {
        bool loaded = false;
        FT_Face ft = nullptr;
        cairo_font_face_t* cairo = nullptr;
    };

    static std::size_t index(Weight weight) { return weight == Weight::Bold ? 1 : 0; }

    // Whether the face has a glyph for `cp`; none when there is no FreeType face to ask.
    static std::optional<bool> hasGlyph(const Slot& slot, char32_t cp) {
        if (!slot.ft) return std::nullopt;
        return FT_Get_Char_Index(slot.ft, static_cast<FT_ULong>(cp)) != 0;
    }

    // Whether the application package holds a face named after the font ("fonts/<name>.ttf")
    // that has a glyph for `cp`. The names of the pinned and system fonts are never looked up.
    bool hasPackagedGlyph(const std::string& name, char32_t cp) {
        if (name.empty() || name.starts_with("System") || name.find('/') != std::string::npos) {
            return false;
        }
        std::lock_guard lock(mutex_);
        const Slot& slot = packagedSlotLocked(name);
        return hasGlyph(slot, cp).value_or(false);
    }

    Slot& packagedSlotLocked(const std::string& name) {
        Slot& slot = packaged_[name];
        if (slot.loaded) return slot;
        slot.loaded = true;
        slot.ft = openFace(name.c_str(), "ttf");
        if (slot.ft) slot.cairo = cairo_ft_font_face_create_for_ft_face(slot.ft, 0);
        return slot;
    }

    Slot& slotLocked(Family family, Weight weight, const std::string& name = {}) {
        if (family == Family::Packaged) {
            Slot& packaged = packagedSlotLocked(name);
            // Only characters the packaged face has are given to it; this is a guard.
            if (packaged.cairo) return packaged;
            family = Family::Pinned;
        }
        Slot& slot = slots_[family == Family::Fallback ? 1 : 0][index(weight)];
        if (slot.loaded) return slot;
        slot.loaded = true;
        if (family == Family::Pinned) {
            slot.ft = openFace(weight == Weight::Bold ? "DejaVuSans-Bold" : "DejaVuSans", "ttf");
            if (slot.ft) {
                slot.cairo = cairo_ft_font_face_create_for_ft_face(slot.ft, 0);
            } else {
                // Without the pinned font sizes would differ between machines; say so loudly and
                // carry on with cairo's own face so that nothing crashes.
                kit::logf("Font: the pinned font %s.ttf is missing from the application package",
                          weight == Weight::Bold ? "DejaVuSans-Bold" : "DejaVuSans");
                slot.cairo = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                                        CAIRO_FONT_WEIGHT_NORMAL);
            }
            return slot;
        }
        // Each weight opens the file on its own: cairo shares one face per FreeType face, and
        // emboldening is a setting of that shared face.
        slot.ft = openFace("wqy-microhei", "ttc");
        if (slot.ft) {
            slot.cairo = cairo_ft_font_face_create_for_ft_face(slot.ft, 0);
            if (weight == Weight::Bold) {
                cairo_ft_font_face_set_synthesize(slot.cairo, CAIRO_FT_SYNTHESIZE_BOLD);
            }
        } else {
            if (!fallbackMissingLogged_) {
                kit::log(
                    "Font: the fallback font wqy-microhei.ttc is missing from the application "
                    "package; Chinese text shows as boxes");
            }
            fallbackMissingLogged_ = true;
            // Nothing is drawn with it, as it is said to have no characters; the face handed out
            // is the pinned one so that no caller meets a null face.
            slot.cairo = slotLocked(Family::Pinned, weight).cairo;
        }
        return slot;
    }

    FT_Face openFace(const char* name, const char* type) {
        if (!library_ && !libraryFailed_ && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            libraryFailed_ = true;
            kit::log("Font: FreeType could not be initialised");
        }
        auto path = Bundle::main().pathForResource(std::string("fonts/") + name, type);
        if (!library_ || !path) return nullptr;
        const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
            ::close(fd);
            return nullptr;
        }
        // Read through a stream rather than mapped whole: FreeType then holds only the tables
        // and glyphs it reads, not every page of a font file of several megabytes it touches.
        auto* stream = new FT_StreamRec{};
        stream->size = static_cast<unsigned long>(info.st_size);
        stream->descriptor.value = fd;
        stream->read = readStream;
        stream->close = closeStream;
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = stream;
        FT_Face ftFace = nullptr;
        // The first face of a collection: WenQuanYi Micro Hei itself, not its monospaced twin.
        if (FT_Open_Face(library_, &args, 0, &ftFace) == 0) return ftFace;
        // FreeType has closed the stream when the face could not be opened.
        return nullptr;
    }

    static unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                    unsigned long count) {
        // A count of 0 is a seek: 0 when the offset lies in the file.
        if (count == 0) return offset > stream->size ? 1 : 0;
        const ssize_t read = ::pread(static_cast<int>(stream->descriptor.value), buffer, count,
                                     static_cast<off_t>(offset));
        return read > 0 ? static_cast<unsigned long>(read) : 0;
    }

    static void closeStream(FT_Stream stream) {
        ::close(static_cast<int>(stream->descriptor.value));
        delete stream;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    bool libraryFailed_ = false;
    bool fallbackMissingLogged_ = false;
    Slot slots_[2][2];
    // Faces packaged under a font's name, by name; a slot without a face when there is none.
    std::map<std::string, Slot, std::less<>> packaged_;
    std::unordered_map<char32_t, Family> families_[2];
    std::map<std::tuple<Family, Weight, double, std::string>, cairo_scaled_font_t*> scaled_;
};

// One code point of a text with its byte range.
struct Glyph {
    std::size_t begin;
    std::size_t end;
    char32_t codePoint;
};

std::vector<Glyph> decode(std::string_view text) {
    std::vector<Glyph> glyphs;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t cp = length == 1   ? byte
                      : length == 2 ? byte & 0x1F
                      : length == 3 ? byte & 0x0F
                                    : byte & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (valid) {
            // Overlong forms, surrogates and values beyond Unicode are not characters.
            static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                valid = false;
        }
        if (!valid) {
            glyphs.push_back({i, i + 1, 0xFFFD});
            ++i;
            continue;
        }
        glyphs.push_back({i, i + length, cp});
        i += length;
    }
    return glyphs;
}

bool isIdeograph(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

std::string_view trimTrailingSpaces(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

std::vector<std::string> paragraphsOf(const std::string& text) {
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        paragraphs.push_back(std::move(paragraph));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return paragraphs;
}

Weight weightOf(bool bold) { return bold ? Weight::Bold : Weight::Regular; }

// A run of a sanitized text: its byte range and the family that draws it.
struct Run {
    std::size_t begin;
    std::size_t end;
    Family family;
};

std::vector<Run> runsIn(std::string_view clean, Weight weight, const std::string& name) {
    std::vector<Run> runs;
    FaceCache& cache = FaceCache::shared();
    for (const Glyph& g : decode(clean)) {
        const Family family = cache.familyFor(weight, g.codePoint, name);
        if (!runs.empty() && runs.back().family == family) {
            runs.back().end = g.end;
        } else {
            runs.push_back({g.begin, g.end, family});
        }
    }
    return runs;
}

double advanceOf(cairo_scaled_font_t* font, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font, text.c_str(), &extents);
    return extents.x_advance;
}

}  // namespace

std::string sanitizedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const Glyph& g : decode(text)) {
        // NUL ends a C string, and Cairo takes its texts as C strings: what follows it would
        // be neither measured nor drawn. It is shown as U+FFFD, like a byte that is no character.
        if ((g.codePoint == 0xFFFD && g.end - g.begin == 1) || g.codePoint == 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(g.begin, g.end - g.begin));
        }
    }
    return out;
}

Font::Font() : Font("System", kDefaultPointSize, false) {}

Font::Font(std::string name, double pointSize, bool bold)
    : name_(std::move(name)), pointSize_(validSize(pointSize)), bold_(bold) {}

Font Font::systemFont(double pointSize) { return Font("System", pointSize, false); }

Font Font::boldSystemFont(double pointSize) { return Font("System-Bold", pointSize, true); }

Font Font::named(std::string_view name, double pointSize) {
    return Font(std::string(name), pointSize, name.find("Bold") != std::string_view::npos);
}

Font Font::withSize(double pointSize) const { return Font(name_, pointSize, bold_); }

double Font::ascent() const {
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(
        FaceCache::shared().scaledFont(Family::Pinned, weightOf(bold_), pointSize_), &extents);
    return extents.ascent;
}

double Font::descent() const {
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(
        FaceCache::shared().scaledFont(Family::Pinned, weightOf(bold_), pointSize_), &extents);
    return extents.descent;
}

double Font::lineHeight() const {
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(
        FaceCache::shared().scaledFont(Family::Pinned, weightOf(bold_), pointSize_), &extents);
    return extents.height;
}

double Font::widthOf(std::string_view text) const {
    if (text.empty()) return 0;
    // Cairo puts a scaled font into a permanent error state when handed invalid UTF-8.
    const std::string clean = sanitizedUtf8(text);
    const Weight weight = weightOf(bold_);
    const std::vector<Run> runs = runsIn(clean, weight, name_);
    FaceCache& cache = FaceCache::shared();
    if (runs.size() == 1) {
        return advanceOf(cache.scaledFont(runs.front().family, weight, pointSize_, name_), clean);
    }
    double width = 0;
    for (const Run& run : runs) {
        width += advanceOf(cache.scaledFont(run.family, weight, pointSize_, name_),
                           clean.substr(run.begin, run.end - run.begin));
    }
    return width;
}

std::vector<TextRun> Font::runsOf(std::string_view text) const {
    const std::string clean = sanitizedUtf8(text);
    const Weight weight = weightOf(bold_);
    FaceCache& cache = FaceCache::shared();
    std::vector<TextRun> result;
    double x = 0;
    for (const Run& run : runsIn(clean, weight, name_)) {
        TextRun piece{clean.substr(run.begin, run.end - run.begin),
                      cache.face(run.family, weight, name_), x, 0};
        piece.width =
            advanceOf(cache.scaledFont(run.family, weight, pointSize_, name_), piece.text);
        x += piece.width;
        result.push_back(std::move(piece));
    }
    return result;
}

cairo_font_face_t* Font::cairoFace() const {
    return FaceCache::shared().face(Family::Pinned, weightOf(bold_));
}

namespace {

// Glyphs that never start a line: closing brackets and quotes, and the marks that end or split
// a sentence, in their ASCII, fullwidth, halfwidth and CJK forms. A break before one is not taken;
// the mark stays on the line before, with the character it follows.
bool mayNotStartLine(char32_t cp) {
    switch (cp) {
        case ')': case ']': case '}': case ',': case '.': case '!': case '?': case ';': case ':':
        case 0x2019: case 0x201D:                                    // ’ ”
        case 0x2026: case 0x2025:                                    // … ‥
        case 0x3001: case 0x3002:                                    // 、 。
        case 0x3005: case 0x303B: case 0x30FC: case 0x30FB:          // 々 〻 ー ・
        case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011:
        case 0x3015: case 0x3017: case 0x3019: case 0x301B: case 0x301E: case 0x301F:
        case 0xFE50: case 0xFE51: case 0xFE52: case 0xFE54: case 0xFE55: case 0xFE56:
        case 0xFE57: case 0xFE5A: case 0xFE5C: case 0xFE5E:          // small forms
        case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B:
        case 0xFF1F: case 0xFF3D: case 0xFF5D: case 0xFF60:          // fullwidth ！）、．：；？］｝｠
        case 0xFF61: case 0xFF63: case 0xFF64: case 0xFF65:          // halfwidth ｡ ｣ ､ ･
            return true;
        default:
            return false;
    }
}

bool isBlank(char32_t cp) { return cp == ' ' || cp == '\t'; }

// Whether a wrapped line may start with `cp`: not with a closing mark, and not with a blank,
// which stays at the end of the line before, where it takes no room.
bool mayStartWrappedLine(char32_t cp) { return !isBlank(cp) && !mayNotStartLine(cp); }

// Greedy line breaking of one paragraph, in time linear in its length. Every glyph is measured
// once (each character once), and a stretch's width is the difference of two running sums, so
// no stretch is measured again for every break tried.
std::vector<TextLine> wrapParagraph(const Font& font, const std::string& paragraph, double maxWidth,
                                    bool byCharacters) {
    std::vector<TextLine> lines;
    const std::vector<Glyph> glyphs = decode(paragraph);
    const std::size_t n = glyphs.size();
    if (n == 0) {
        lines.push_back({"", 0});
        return lines;
    }
    // x[i]: the width of glyphs [0, i). solid[i]: the end of the last glyph before i that is not
    // a blank, so that a line's trailing blanks take no room.
    std::vector<double> x(n + 1, 0);
    std::vector<std::size_t> solid(n + 1, 0);
    std::unordered_map<char32_t, double> advances;
    for (std::size_t i = 0; i < n; ++i) {
        const Glyph& g = glyphs[i];
        auto known = advances.find(g.codePoint);
        if (known == advances.end()) {
            known = advances
                        .emplace(g.codePoint, font.widthOf(std::string_view(paragraph).substr(
                                                  g.begin, g.end - g.begin)))
                        .first;
        }
        x[i + 1] = x[i] + known->second;
        solid[i + 1] = isBlank(g.codePoint) ? solid[i] : i + 1;
    }
    // Sums taken in another order than the measurement of the line itself may differ in the last
    // bits; a line that fits exactly must not be broken by that.
    const double limit = maxWidth + 1e-6;
    const auto fits = [&](std::size_t from, std::size_t to) {
        return x[std::max(from, solid[to])] - x[from] <= limit;
    };
    const auto emit = [&](std::size_t from, std::size_t to) {
        const std::size_t begin = glyphs[from].begin;
        const std::size_t end = to < n ? glyphs[to].begin : paragraph.size();
        lines.push_back({std::string(trimTrailingSpaces(
                             std::string_view(paragraph).substr(begin, end - begin))),
                         0});
    };

    // Break opportunities: glyph indices where a line may end (the next one starts there).
    std::vector<std::size_t> breaks;
    for (std::size_t i = 1; i < n; ++i) {
        const char32_t here = glyphs[i - 1].codePoint, next = glyphs[i].codePoint;
        const bool spaceBefore = isBlank(here) && !isBlank(next);
        if ((byCharacters || spaceBefore || isIdeograph(here) || isIdeograph(next)) &&
            mayStartWrappedLine(next)) {
            breaks.push_back(i);
        }
    }
    breaks.push_back(n);

    std::size_t lineStart = 0;
    std::size_t lastFit = lineStart;  // end of the longest stretch that fits
    std::size_t k = 0;
    while (k < breaks.size()) {
        const std::size_t candidate = breaks[k];
        if (fits(lineStart, candidate)) {
            lastFit = candidate;
            ++k;
            continue;
        }
        if (lastFit > lineStart) {
            emit(lineStart, lastFit);
            lineStart = lastFit;
            continue;  // the same candidate again, on the new line
        }
        // A stretch wider than the line with no break inside: broken between characters, at
        // least one on the line, and not before a closing mark or a blank when another place
        // will do. Blanks at the break end the line, where they take no room.
        std::size_t end = lineStart + 1;
        while (end < candidate && fits(lineStart, end + 1)) ++end;
        std::size_t kept = end;
        while (kept > lineStart + 1 && kept < n && !mayStartWrappedLine(glyphs[kept].codePoint)) --kept;
        if (kept < n && mayStartWrappedLine(glyphs[kept].codePoint)) end = kept;
        while (end < n && isBlank(glyphs[end].codePoint)) ++end;
        emit(lineStart, end);
        lineStart = end;
        lastFit = lineStart;
        if (lineStart >= candidate) ++k;
    }
    if (lineStart < n) emit(lineStart, n);
    for (TextLine& line : lines) line.width = font.widthOf(line.text);
    return lines;
}

// Shortens `text` with an ellipsis at the given place until it fits maxWidth, keeping as many
// characters as fit. A candidate that keeps more characters is never narrower, so the number kept
// is found by bisection: a few measurements of the line instead of one per character dropped.
std::string truncate(const Font& font, const std::string& text, double maxWidth, LineBreakMode mode,
                     bool forceEllipsis) {
    if (!forceEllipsis && font.widthOf(text) <= maxWidth) return text;
    const std::vector<Glyph> glyphs = decode(text);
    const auto candidate = [&](std::size_t keep) {
        if (mode == LineBreakMode::TruncateHead) {
            const std::size_t from = glyphs.size() - keep;
            return std::string(kEllipsis) + (keep ? text.substr(glyphs[from].begin) : "");
        }
        if (mode == LineBreakMode::TruncateMiddle) {
            const std::size_t head = (keep + 1) / 2, tail = keep / 2;
            std::string front = head ? text.substr(0, glyphs[head - 1].end) : "";
            std::string back = tail ? text.substr(glyphs[glyphs.size() - tail].begin) : "";
            return front + std::string(kEllipsis) + back;
        }
        return std::string(trimTrailingSpaces(keep ? text.substr(0, glyphs[keep - 1].end) : "")) +
               std::string(kEllipsis);
    };
    if (maxWidth <= 0) return candidate(glyphs.size());
    // The most characters known to fit (0 when none do), and the fewest known not to.
    std::size_t fits = 0, tooMany = glyphs.size() + 1;
    while (tooMany - fits > 1) {
        const std::size_t keep = fits + (tooMany - fits) / 2;
        if (font.widthOf(candidate(keep)) <= maxWidth)
            fits = keep;
        else
            tooMany = keep;
    }
    return candidate(fits);
}

}  // namespace

TextLayout Font::layout(std::string_view rawText, double maxWidth, LineBreakMode mode,
                        int maxLines) const {
    const std::string text = sanitizedUtf8(rawText);
    const bool limited = std::isfinite(maxWidth) && maxWidth > 0;
    const bool truncating = mode == LineBreakMode::TruncateHead ||
                            mode == LineBreakMode::TruncateTail ||
                            mode == LineBreakMode::TruncateMiddle;
    TextLayout result;
    std::vector<std::string> paragraphs = paragraphsOf(text);
    bool cut = false;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        if (maxLines != 1 && limited) {
            for (TextLine& line :
                 wrapParagraph(*this, paragraphs[p], maxWidth, mode == LineBreakMode::CharWrap)) {
                result.lines.push_back(std::move(line));
            }
        } else {
            result.lines.push_back({paragraphs[p], widthOf(paragraphs[p])});
        }
    }
    if (maxLines > 0 && result.lines.size() > static_cast<std::size_t>(maxLines)) {
        result.lines.resize(static_cast<std::size_t>(maxLines));
        cut = true;
    }
    if (truncating && limited && !result.lines.empty()) {
        TextLine& last = result.lines.back();
        if (cut || last.width > maxWidth) {
            last.text =
                truncate(*this, last.text, maxWidth, cut ? LineBreakMode::TruncateTail : mode, cut);
            last.width = widthOf(last.text);
        }
        // Single lines that are too wide are cut too (labels of one line with several paragraphs).
        for (TextLine& line : result.lines) {
            if (line.width > maxWidth) {
                line.text = truncate(*this, line.text, maxWidth, mode, false);
                line.width = widthOf(line.text);
            }
        }
    }
    double width = 0;
    for (const TextLine& line : result.lines) width = std::max(width, line.width);
    result.size = {width, lineHeight() * static_cast<double>(result.lines.size())};
    return result;
}

Size Font::measure(std::string_view text, double maxWidth, TextWrap wrap) const {
    if (text.empty()) return {0, 0};
    const double limit = wrap == TextWrap::Words ? maxWidth : 0;
    return layout(text, limit, LineBreakMode::WordWrap, 0).size;
}

}  // namespace kit
