// Text measurement with the pinned font: the same sizes on every machine, line breaking, cutting
// with an ellipsis, and labels sized and laid out by it.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

#include "kit/ui/Font.h"
#include "kit/ui/Label.h"
#include "tests/kit/ui/ReferenceFaces.h"

namespace {

using kit::Font;
using kit::LineBreakMode;

// Copies each line's text from the layout, in order, so a layout can be compared with a plain list
// of strings.
std::vector<std::string> linesOf(const kit::TextLayout& layout) {
    std::vector<std::string> lines;
    for (const auto& line : layout.lines) lines.push_back(line.text);
    return lines;
}

// Each case pins the width and line height to within 1e-5, so the measurement must not depend on
// the fonts or hinting of the machine that runs it.
TEST(Font, MeasuresTheSameSizesOnEveryMachine) {
    struct Case {
        Font font;
        const char* text;
        double width;
        double lineHeight;
    };
    // Numbers of DejaVu Sans and DejaVu Sans Bold, unhinted.
    const Case cases[] = {
        {Font::systemFont(17), "NuBrisa", 66.140625, 19.789062},
        {Font::systemFont(17), "Hello world", 95.301270, 19.789062},
        {Font::systemFont(11), "PM2.5", 33.617676, 12.804688},
        {Font::boldSystemFont(16), "NuBrisa", 70.671875, 18.625},
        {Font::named("Helvetica-Bold", 16), "12°c", 39.75, 18.625},
    };
    // The font name and text are streamed into each failure, so a failing row names itself.
    for (const Case& c : cases) {
        const kit::Size size = c.font.measure(c.text);
        EXPECT_NEAR(size.width, c.width, 1e-5) << c.font.name() << " " << c.text;
        EXPECT_NEAR(size.height, c.lineHeight, 1e-5) << c.font.name() << " " << c.text;
    }
    // An empty text has no line at all, so even its height is zero rather than one line height.
    EXPECT_EQ(Font::systemFont(17).measure(""), kit::Size{});
}

// A name such as "Helvetica-Bold" gives the same face and widths as the bold system font, while
// "TrebuchetMS" stays regular; bold measures wider than regular at the same size.
TEST(Font, NamesWithBoldTakeTheBoldFaceAndBadSizesFallBack) {
    EXPECT_TRUE(Font::named("Helvetica-Bold", 16).isBold());
    EXPECT_FALSE(Font::named("TrebuchetMS", 10).isBold());
    EXPECT_EQ(Font::named("Helvetica-Bold", 16).widthOf("abc"),
              Font::boldSystemFont(16).widthOf("abc"));
    EXPECT_GT(Font::boldSystemFont(16).widthOf("abc"), Font::systemFont(16).widthOf("abc"));
    // Zero, a negative size and NaN each fall back to the default point size of 17.
    for (double bad : {0.0, -3.0, std::nan("")}) EXPECT_EQ(Font::systemFont(bad).pointSize(), 17);
    EXPECT_NE(Font::systemFont(12).cairoFace(), nullptr);
}

// For each case the width of the Chinese text must equal, to within 1e-9, the advance that the
// reference fallback face gives at the font's point size; bold fonts are compared with the
// emboldened fallback.
TEST(Font, ChineseIsMeasuredWithTheFallbacksAdvances) {
    using kit::testing::Emboldened;
    struct Case {
        Font font;
        std::string text;
        Emboldened emboldened;
    };
    const Case cases[] = {
        {Font::systemFont(17), "暂无数据", Emboldened::No},
        {Font::systemFont(13), "滤芯更换提醒", Emboldened::No},
        {Font::boldSystemFont(16), "滤芯更换提醒", Emboldened::Yes},
        {Font::named("Helvetica-Bold", 20), "暂无数据", Emboldened::Yes},
    };
    for (const Case& c : cases) {
        // The reference face depends only on whether the case is emboldened; a null face means the
        // fallback font could not be loaded, and the remaining checks would mean nothing.
        cairo_font_face_t* reference = kit::testing::referenceFallbackFace(c.emboldened);
        ASSERT_NE(reference, nullptr) << "the fallback font is staged in the package";
        const double expected =
            kit::testing::referenceAdvance(reference, c.font.pointSize(), c.text);
        const double box =
            kit::testing::referenceAdvance(c.font.cairoFace(), c.font.pointSize(), c.text);
        EXPECT_NEAR(c.font.widthOf(c.text), expected, 1e-9) << c.font.name() << " " << c.text;
        // Without a gap of more than one point between the two advances, the test could not tell
        // the fallback's advances from the pinned face's boxes.
        EXPECT_GT(std::abs(expected - box), 1) << "DejaVu's boxes are not what is measured";
        EXPECT_NEAR(c.font.measure(c.text).height, c.font.lineHeight(), 1e-9)
            << "the line height stays DejaVu's";

        kit::Label label;
        label.setFont(c.font);
        label.setText(c.text);
        // An empty size imposes no limit, and the label rounds the measured width up to a whole
        // unit, e.g. 67.3 becomes 68.
        EXPECT_EQ(label.sizeThatFits({}).width, std::ceil(expected)) << c.text;
    }
}

// runsOf cuts text into runs, each drawn by the face that has its characters; the runs must lie
// end to end from x = 0, each wider than zero, and add up to widthOf of the whole text.
TEST(Font, MixedTextSplitsIntoRunsByTheFaceThatHasEachCharacter) {
    using Face = cairo_font_face_t*;
    const Font font = Font::systemFont(17);
    const Face pinned = font.cairoFace();
    // The fallback face is found by asking for the runs of a single ideograph; it must differ from
    // the pinned face, or the cases below could not tell the two apart.
    const Face fallback = font.runsOf("人").at(0).face;
    ASSERT_NE(fallback, pinned);
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, Face>> runs;
    };
    const Case cases[] = {
        {"NuBrisa", {{"NuBrisa", pinned}}},
        {"1-2人", {{"1-2", pinned}, {"人", fallback}}},
        {"粤B·N2024", {{"粤", fallback}, {"B·N2024", pinned}}},
        {"PM2.5 暂无数据 μg", {{"PM2.5 ", pinned}, {"暂无数据", fallback}, {" μg", pinned}}},
        // A character neither face has stays DejaVu's box; invalid UTF-8 becomes U+FFFD.
        {"􏿽人", {{"􏿽", pinned}, {"人", fallback}}},
        {"a\xff中", {{"a\uFFFD", pinned}, {"中", fallback}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<kit::TextRun> runs = font.runsOf(c.text);
        std::vector<std::pair<std::string, Face>> got;
        // x is where the next run must begin: the sum of the widths of the runs before it.
        double x = 0;
        for (const kit::TextRun& run : runs) {
            got.emplace_back(run.text, run.face);
            EXPECT_NEAR(run.x, x, 1e-9) << c.text << ": runs follow each other";
            EXPECT_GT(run.width, 0) << c.text;
            x += run.width;
        }
        EXPECT_EQ(got, c.runs) << c.text;
        // The runs together account for the whole width, so measuring by runs and measuring the
        // text agree.
        EXPECT_NEAR(x, font.widthOf(c.text), 1e-9) << c.text;
    }
    // A bold font splits the same text into two runs: its own bold face for "1-2" and a fallback
    // different from the regular one for the ideograph.
    const auto bold = Font::boldSystemFont(17).runsOf("1-2人");
    ASSERT_EQ(bold.size(), 2u);
    EXPECT_EQ(bold[0].face, Font::boldSystemFont(17).cairoFace());
    EXPECT_NE(bold[1].face, fallback) << "bold has its own, emboldened fallback";
}

TEST(Font, WrapsAtWordsBetweenIdeographsAndInsideWordsTooLongForALine) {
    const Font font = Font::systemFont(17);
    // A room one point wider than "Hello world" holds those two words but not " again", so the
    // text breaks after "world"; the blank at the break is not counted in the measured width.
    const double twoWords = font.widthOf("Hello world");
    EXPECT_EQ(linesOf(font.layout("Hello world again", twoWords + 1, LineBreakMode::WordWrap, 0)),
              (std::vector<std::string>{"Hello world", "again"}));
    const kit::Size wrapped = font.measure("Hello world again", twoWords + 1);
    EXPECT_NEAR(wrapped.width, twoWords, 1e-9);
    EXPECT_NEAR(wrapped.height, 2 * font.lineHeight(), 1e-9);
    // With TextWrap::None the same text stays on one line however narrow the room.
    EXPECT_EQ(font.measure("Hello world again", twoWords + 1, kit::TextWrap::None).height,
              font.lineHeight());

    // Eight ideographs with no blank between them may break after any ideograph, so half a point
    // over four widths gives two lines of four.
    const double fourIdeographs = font.widthOf("暂无数据");
    EXPECT_EQ(
        linesOf(font.layout("暂无数据暂无数据", fourIdeographs + 0.5, LineBreakMode::WordWrap, 0)),
        (std::vector<std::string>{"暂无数据", "暂无数据"}));
    // A newline always starts a new line, even when there is room to spare.
    EXPECT_EQ(linesOf(font.layout("one\ntwo", 1000, LineBreakMode::WordWrap, 0)),
              (std::vector<std::string>{"one", "two"}));

    // A single word wider than 50 is broken between letters: every piece fits, there are at least
    // three, and together they give back the word unchanged.
    const auto broken = font.layout("Supercalifragilistic", 50, LineBreakMode::WordWrap, 0);
    std::string joined;
    for (const auto& line : broken.lines) {
        EXPECT_LE(line.width, 50);
        joined += line.text;
    }
    EXPECT_GT(broken.lines.size(), 2u);
    EXPECT_EQ(joined, "Supercalifragilistic");
}

// The processor time this thread spends wrapping `text` within `width`, the best of a few runs.
double wrappingSeconds(const Font& font, const std::string& text, double width) {
    // The best of three runs is kept, so a single interrupted run does not decide the result; 1e9
    // makes the first run always the best so far.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        // CLOCK_THREAD_CPUTIME_ID counts only the processor time of this thread, not time it spent
        // waiting.
        timespec start{}, end{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        const auto layout = font.layout(text, width, LineBreakMode::WordWrap, 0);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        // The text must really wrap, or the timing would not measure line breaking.
        EXPECT_GT(layout.lines.size(), 1u);
        // The nanosecond difference can be negative when the seconds roll over; adding it to the
        // seconds difference still gives the right interval.
        best = std::min(best, static_cast<double>(end.tv_sec - start.tv_sec) +
                                  static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9);
    }
    return best;
}

TEST(Font, WrappingTakesTimeInProportionToTheText) {
    // A city name of 100,000 letters with no break inside, a paragraph of short words and one of
    // ideographs: four times the text takes about four times the work, never sixteen. Processor
    // time of this thread, so a busy machine does not change the ratio much.
    const Font font = Font::systemFont(14);
    // Appends whole copies of the piece until it holds at least the wanted number of characters,
    // counting every byte that is not a UTF-8 continuation byte (10xxxxxx); "暂无数据，" is 15 bytes
    // and 5 characters, so the text may overshoot by less than one piece.
    const auto repeated = [](const std::string& piece, std::size_t characters) {
        std::string text;
        std::size_t count = 0;
        while (count < characters) {
            text += piece;
            for (char c : piece) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string piece;
    };
    const Case cases[] = {
        {"one long word", "Xiangcheng"},
        {"short words", "PM2.5 is good "},
        {"ideographs", "暂无数据，"},
    };
    for (const Case& c : cases) {
        // The small text holds about a quarter of the characters of the large one.
        const std::string small = repeated(c.piece, 25'000), large = repeated(c.piece, 100'000);
        const double quarter = wrappingSeconds(font, small, 120);
        const double whole = wrappingSeconds(font, large, 120);
        // Linear work gives a ratio near 4 and quadratic work near 16, so the bound of 8 separates
        // the two with room for noise; the floor of 1 ms keeps a near-zero quarter from setting a
        // bound no run could meet, e.g. 0.2 ms allows 8 ms.
        EXPECT_LT(whole, 8 * std::max(quarter, 1e-3)) << c.what << ": " << quarter << " s for a quarter, "
                                                      << whole << " s for the whole";
    }
    // The long word is still broken between characters, nothing lost.
    const std::string word = repeated("Xiangcheng", 100'000);
    // The large single word is broken into lines no wider than 120, allowing 1e-6 for rounding,
    // and none of its characters are lost.
    const auto layout = font.layout(word, 120, LineBreakMode::WordWrap, 0);
    std::string joined;
    for (const auto& line : layout.lines) {
        EXPECT_LE(line.width, 120 + 1e-6);
        joined += line.text;
    }
    EXPECT_EQ(joined, word);
}

TEST(Font, ClosingPunctuationStaysOnTheLineBefore) {
    const Font font = Font::systemFont(14);
    // Half a point over four ideographs fits them but not a fifth character, so the mark would
    // otherwise open the second line.
    const double four = font.widthOf("暂无数据");
    for (const char* mark : {"，", "。", "！", "？", "、", "；", "：", "」", "）", "』", "》", "】",
                             ")", ",", ".", "!", "?", ";", ":"}) {
        SCOPED_TRACE(mark);
        // The mark would come first on the second line: it goes there with the ideograph before it.
        const std::string text = std::string("暂无数据") + mark + "暂无数据";
        // Both modes must hold the mark back.
        for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap}) {
            const auto lines = linesOf(font.layout(text, four + 0.5, mode, 0));
            std::string joined;
            for (const auto& line : lines) {
                EXPECT_FALSE(line.starts_with(mark)) << line;
                joined += line;
            }
            EXPECT_EQ(joined, text);
            ASSERT_GE(lines.size(), 2u);
            // The first line gives up its last ideograph, so the second line starts with that
            // ideograph followed by the mark.
            EXPECT_EQ(lines[0], "暂无数");
        }
    }
    // A line of nothing but marks still breaks somewhere rather than overflowing for ever.
    const std::string marks = "，，，，，，，，，，，，，，，，，，，，";
    // With room for three marks, twenty marks still break into more than one line.
    const auto layout = font.layout(marks, font.widthOf("，，，"), LineBreakMode::WordWrap, 0);
    EXPECT_GT(layout.lines.size(), 1u);
    // Opening marks and letters are not held back.
    EXPECT_EQ(linesOf(font.layout("暂无数据「暂无", four + 0.5, LineBreakMode::WordWrap, 0)),
              (std::vector<std::string>{"暂无数据", "「暂无"}));
}

// The room is the width of "Hello w", so the whole text never fits on one line.
TEST(Font, CutsLinesByTheLineBreakMode) {
    const Font font = Font::systemFont(17);
    const std::string text = "Hello world again";
    const double room = font.widthOf("Hello w");
    struct Case {
        LineBreakMode mode;
        int maxLines;
        std::vector<std::string> expected;
    };
    // Tail and head truncation keep what fits plus an ellipsis; Clip keeps the full line; two
    // lines of WordWrap drop "again"; TruncateTail with two lines wraps the first line and cuts
    // only the last.
    const Case cases[] = {
        {LineBreakMode::TruncateTail, 1, {"Hello\u2026"}},
        {LineBreakMode::TruncateHead, 1, {"\u2026gain"}},
        {LineBreakMode::Clip, 1, {"Hello world again"}},
        {LineBreakMode::WordWrap, 2, {"Hello", "world"}},
        {LineBreakMode::TruncateTail, 2, {"Hello", "worl\u2026"}},
    };
    for (const Case& c : cases) {
        const auto layout = font.layout(text, room, c.mode, c.maxLines);
        EXPECT_EQ(linesOf(layout), c.expected) << static_cast<int>(c.mode) << " " << c.maxLines;
        // Clip is left out of the width check, because it keeps a line wider than the room.
        if (c.mode != LineBreakMode::Clip) {
            for (const auto& line : layout.lines) EXPECT_LE(line.width, room + 1e-9);
        }
    }
}

// Splits UTF-8 text into characters by attaching each continuation byte to the character before
// it.
std::vector<std::string> charactersOf(const std::string& text) {
    std::vector<std::string> characters;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
            characters.back() += c;
        else
            characters.emplace_back(1, c);
    }
    return characters;
}

// Concatenates the characters from index `from` up to, but not including, `to`.
std::string joined(const std::vector<std::string>& characters, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += characters[i];
    return text;
}

TEST(Font, ALongLineIsCutQuicklyAtTheMostThatFits) {
    const Font font = Font::systemFont(15);
    const std::string ellipsis = "\u2026";
    std::string text;
    while (charactersOf(text).size() < 7200) text += "NuBrisa滤芯更换PM2.5";
    const std::vector<std::string> all = charactersOf(text);
    const std::size_t n = all.size();
    const double room = 200;

    // What each mode keeps of k characters, so the test can try one more.
    struct Case {
        LineBreakMode mode;
        // Given k kept characters, builds exactly the line the mode should produce, so the test
        // can compare with k and try k + 1.
        std::function<std::string(std::size_t)> keeping;
    };
    const Case cases[] = {
        {LineBreakMode::TruncateTail, [&](std::size_t k) { return joined(all, 0, k) + ellipsis; }},
        {LineBreakMode::TruncateHead, [&](std::size_t k) { return ellipsis + joined(all, n - k, n); }},
        {LineBreakMode::TruncateMiddle,
         [&](std::size_t k) {
             // With an odd count the start gets the extra character: k = 11 keeps 6 from the start
             // and 5 from the end.
             return joined(all, 0, (k + 1) / 2) + ellipsis + joined(all, n - k / 2, n);
         }},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const auto layout = font.layout(text, room, c.mode, 1);
        ASSERT_EQ(layout.lines.size(), 1u);
        const std::string& cut = layout.lines[0].text;
        EXPECT_LE(font.widthOf(cut), room);
        // One of the characters of the cut line is the ellipsis, so it is not counted as kept.
        const std::size_t kept = charactersOf(cut).size() - 1;
        // More than ten kept characters shows the cut kept a real share of the room and did not
        // fall back to almost nothing.
        ASSERT_GT(kept, 10u);
        EXPECT_EQ(cut, c.keeping(kept));
        // Keeping one character more must overflow, so the cut keeps the most that fits.
        EXPECT_GT(font.widthOf(c.keeping(kept + 1)), room) << "one more would not fit";
    }
    // Steady-clock time for all three cuts must stay under 3 seconds.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), 3.0) << "cutting a line of 7,200 characters three ways";
}

// Whether `lines`, the wrapping of the one paragraph `text` within `width`, start with no blank
// (the first may, when the text does), hold no line wider than `width` but one of a single
// character, and read in order give back the text less the blanks at each break.
testing::AssertionResult wrapsWithoutLeadingBlanks(const Font& font, const std::string& text,
                                                   double width, const std::vector<std::string>& lines) {
    // Only spaces and tabs count as blanks.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::string shown;
    // Every line is shown in brackets, so a failure message reveals leading and trailing blanks.
    for (const auto& line : lines) shown += "[" + line + "]";
    // at is the byte offset in the text up to which the lines have accounted for it.
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // From the second line on, blanks dropped at the break are skipped in the text before the
        // line is matched.
        if (i > 0) {
            if (!line.empty() && isBlank(line.front()))
                return testing::AssertionFailure() << "line " << i << " starts with a blank: " << shown;
            while (at < text.size() && isBlank(text[at])) ++at;
        }
        // The line must be the text that follows, byte for byte.
        if (text.compare(at, line.size(), line) != 0)
            return testing::AssertionFailure() << "line " << i << " is not the text that follows: " << shown;
        at += line.size();
        // A line of a single character may be wider than the room, since that character has to go
        // somewhere.
        if (charactersOf(line).size() > 1 && font.widthOf(line) > width + 1e-6)
            return testing::AssertionFailure() << "line " << i << " is too wide: " << shown;
    }
    while (at < text.size() && isBlank(text[at])) ++at;
    if (at != text.size()) return testing::AssertionFailure() << "text lost at the end: " << shown;
    return testing::AssertionSuccess();
}

TEST(Font, AWrappedLineNeverStartsWithABlank) {
    const Font font = Font::systemFont(14);
    // Texts like those a fuzzer wrapped into lines that started with a blank: a blank before a
    // closing mark, before a run of them, and before a letter after a forced break.
    const std::vector<std::string> texts = {
        "PM2.5 ? PM10", "x ?PM1", "a .", "ab .", "x ))))))))", "x  ))))))))", "PM1 ,. ok",
        "a b c d e f", "abc   def", "   lead", "暂无 数据", "暂无数据 。 暂无", "Supercalifragilistic .",
    };
    // Each text is wrapped at the width of each room string, in both word and character modes.
    for (const char* room : {"x", "xx", "abc", "PM2", "PM2.5", "暂无", "x ))))"}) {
        const double width = font.widthOf(room);
        for (const std::string& text : texts) {
            for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap}) {
                SCOPED_TRACE(std::string(room) + " | " + text + " | " +
                             (mode == LineBreakMode::WordWrap ? "words" : "characters"));
                EXPECT_TRUE(wrapsWithoutLeadingBlanks(font, text, width,
                                                      linesOf(font.layout(text, width, mode, 0))));
            }
        }
    }
    // The blanks a text starts a paragraph with are its own and stay.
    EXPECT_EQ(linesOf(font.layout("ab\n  cd", 1000, LineBreakMode::CharWrap, 0)),
              (std::vector<std::string>{"ab", "  cd"}));
}

TEST(Font, NoGeneratedTextWrapsOntoALineThatStartsWithABlank) {
    // Short texts of blanks, closing marks, letters, digits and an ideograph, at several widths.
    const Font font = Font::systemFont(14);
    // The blank appears three times so that random texts draw blanks more often.
    const std::vector<std::string> pieces = {" ", " ", " ", ".", "?", ")", ",", "a", "P", "M",
                                             "1", "W", "暂", "(", "-"};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    std::vector<double> widths;
    for (const char* room : {"i", "M", "MM", "MMM", "PM2.5", "MMMMMM"}) widths.push_back(font.widthOf(room));
    for (int round = 0; round < 800; ++round) {
        std::string text;
        // Each text has between 1 and 16 pieces.
        const std::size_t length = 1 + random() % 16;
        for (std::size_t i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        for (const double width : widths) {
            for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap}) {
                const auto result = wrapsWithoutLeadingBlanks(
                    font, text, width, linesOf(font.layout(text, width, mode, 0)));
                // ASSERT stops at the first failing text instead of reporting hundreds.
                ASSERT_TRUE(result) << "\"" << text << "\" within " << width << " by "
                                    << (mode == LineBreakMode::WordWrap ? "words" : "characters");
            }
        }
    }
}

TEST(Font, InvalidUtf8IsShownAsReplacementCharactersAndHarmsNothing) {
    const Font font = Font::systemFont(17);
    const double before = font.widthOf("NuBrisa");
    // Each byte that starts no valid sequence becomes one U+FFFD: "\xc0\xaf" and the cut-short
    // "\xe4\xb8" each give two, while the letters between are kept.
    EXPECT_EQ(kit::sanitizedUtf8("a\xff"
                                 "b\xc0\xaf"
                                 "c\xe4\xb8"),
              "a\uFFFD"
              "b\uFFFD\uFFFD"
              "c\uFFFD\uFFFD");
    EXPECT_EQ(kit::sanitizedUtf8("中文 ok"), "中文 ok");
    // Text made only of invalid bytes still has a width, that of its replacement characters.
    EXPECT_GT(font.widthOf("\xff\xfe"), 0);
    // These three bytes give three replacement characters, not one.
    EXPECT_EQ(font.layout("\xed\xa0\x80", 100, LineBreakMode::WordWrap, 0).lines.front().text,
              "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(font.widthOf("NuBrisa"), before) << "measuring goes on working";
}

TEST(Label, SizesToItsTextAndDrawsItCentredInItsBounds) {
    kit::Label label(kit::Rect{0, 0, 100, 60});
    label.setFont(Font::systemFont(17));
    label.setText("Hello world again");
    const Font& font = label.font();
    // With the default line count the text stays on one line, so the width of 100 does not limit
    // it; both sides are rounded up.
    EXPECT_EQ(label.sizeThatFits({100, 0}), (kit::Size{std::ceil(font.widthOf("Hello world again")),
                                                       std::ceil(font.lineHeight())}))
        << "one line: the width is not limited";
    // Zero lines means any number, so at a width of 100 the text wraps onto two lines.
    label.setNumberOfLines(0);
    EXPECT_EQ(label.sizeThatFits({100, 0}).height, std::ceil(2 * font.lineHeight()));
    // A width of zero imposes no limit, so the text stays on one line.
    EXPECT_EQ(label.sizeThatFits({0, 0}).height, std::ceil(font.lineHeight())) << "no width limit";

    label.setTextAlignment(kit::TextAlignment::Center);
    const auto lines = label.drawnLines();
    ASSERT_EQ(lines.size(), 2u);
    // The two-line block is centred vertically in the 60-unit height.
    EXPECT_NEAR(lines[0].rect.y(), (60 - 2 * font.lineHeight()) / 2, 1e-9);
    // A centred line has its middle at 50, half the label's width of 100.
    EXPECT_NEAR(lines[1].rect.midX(), 50, 1e-9);
    label.setTextAlignment(kit::TextAlignment::Right);
    EXPECT_NEAR(label.drawnLines()[1].rect.maxX(), 100, 1e-9);

    // An empty text sizes to zero and draws no lines.
    label.setText("");
    EXPECT_EQ(label.sizeThatFits({100, 0}), kit::Size{});
    EXPECT_TRUE(label.drawnLines().empty());
}

// Highlighting changes the colour only once a highlighted colour has been set; unhighlighting
// restores the plain text colour.
TEST(Label, HighlightedTextColourOnlyWhenThereIsOne) {
    kit::Label label;
    label.setTextColor(kit::Color::rgba(0.6, 0.6, 0.6));
    label.setHighlighted(true);
    EXPECT_EQ(label.currentTextColor(), kit::Color::rgba(0.6, 0.6, 0.6));
    label.setHighlightedTextColor(kit::Color::black());
    EXPECT_EQ(label.currentTextColor(), kit::Color::black());
    label.setHighlighted(false);
    EXPECT_EQ(label.currentTextColor(), kit::Color::rgba(0.6, 0.6, 0.6));
}

}  // namespace
