#pragma once
// Fonts for measuring and drawing text. Every font is one of two pinned faces shipped in the
// application package (fonts/DejaVuSans.ttf and fonts/DejaVuSans-Bold.ttf), loaded through
// FreeType without fontconfig and measured with hinting off, so a text has the same size on
// every machine. A font named with "Bold" in its name takes the bold face; every other name,
// and the system font, the regular one.
//
// DejaVu has no Chinese glyphs, so characters it lacks are measured and drawn with a fallback
// face, WenQuanYi Micro Hei (fonts/wqy-microhei.ttc in the package), emboldened by FreeType for
// bold fonts as it has no bold of its own. A text is split into runs by the face that has each
// character (DejaVu first); a character neither has stays DejaVu's box. Line metrics (ascent,
// descent, line height) are DejaVu's whatever the text.
//
// A font whose name the package holds a face for, "fonts/<name>.ttf" (an LCD face, say), draws
// the characters that face has with it, ahead of DejaVu; the rest as above.
//
// Fonts are small values; the faces behind them are loaded once and shared. Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Geometry.h"

struct _cairo_font_face;
using cairo_font_face_t = _cairo_font_face;

namespace kit {

// How text that does not fit is broken into lines or cut.
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

enum class TextWrap { None, Words };

struct TextLine {
    std::string text;
    double width = 0;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// A stretch of one line drawn with one face.
struct TextRun {
    std::string text;
    // Owned by the font cache, valid for the whole process.
    cairo_font_face_t* face = nullptr;
    // Where the run starts along the line, from the line's start, and its advance width.
    double x = 0;
    double width = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    // Widest line by the number of lines times the line height.
    Size size;
};

class Font {
public:
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    static Font named(std::string_view name, double pointSize);

    // The system font of 17 points, as labels start with.
    Font();

    const std::string& name() const { return name_; }
    double pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    Font withSize(double pointSize) const;

    double ascent() const;
    double descent() const;
    // Distance from one baseline to the next.
    double lineHeight() const;

    // Advance width of one line of text (no line breaks are looked at).
    double widthOf(std::string_view text) const;
    // One line of text split into runs by the face that draws each character; the runs' widths
    // add up to widthOf(text). Invalid UTF-8 and NUL are shown as U+FFFD.
    std::vector<TextRun> runsOf(std::string_view text) const;

    // Size the text takes: split at its newlines and, with TextWrap::Words and a positive
    // maxWidth, wrapped at word boundaries (and between ideographs) within maxWidth; a word
    // wider than maxWidth is broken between characters. A maxWidth of 0 or less means no limit.
    Size measure(std::string_view text, double maxWidth = 0, TextWrap wrap = TextWrap::Words) const;

    // The lines a label draws: with maxLines other than 1 the text wraps within maxWidth (by
    // characters for CharWrap, by words otherwise); lines beyond maxLines (0: no limit) are
    // dropped, and the truncating modes end the last kept line with an ellipsis when text was cut
    // or does not fit. Invalid UTF-8 and NUL are shown as U+FFFD.
    TextLayout layout(std::string_view text, double maxWidth, LineBreakMode mode,
                      int maxLines) const;

    // The pinned (DejaVu) face; owned by the font cache, valid for the whole process. Text with
    // characters DejaVu lacks is drawn run by run with the faces runsOf gives.
    cairo_font_face_t* cairoFace() const;

    friend bool operator==(const Font& a, const Font& b) {
        return a.name_ == b.name_ && a.pointSize_ == b.pointSize_ && a.bold_ == b.bold_;
    }

private:
    Font(std::string name, double pointSize, bool bold);

    std::string name_;
    double pointSize_;
    bool bold_;
};

// Replaces every invalid UTF-8 sequence, and every NUL character, with U+FFFD: the text as
// Cairo can measure and draw it whole.
std::string sanitizedUtf8(std::string_view text);

}  // namespace kit
