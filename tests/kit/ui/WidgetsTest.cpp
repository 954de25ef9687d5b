// The dashboard's widgets on the manual clock: counting labels, flip counters and countdowns,
// meters; and pictures from the application package.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>

#include "kit/core/TaskEnvironment.h"
#include "kit/store/Bundle.h"
#include "kit/ui/CountingLabel.h"
#include "kit/ui/FlipCounter.h"
#include "kit/ui/Image.h"
#include "kit/ui/MeterView.h"
#include "kit/ui/WebView.h"
#include "kit/ui/Window.h"

namespace {

// The format may hold exactly one numeric conversion. %d truncates toward zero, so 41.9 gives 41
// and -3.7 gives -3. In "%05.1f%%", 7.25 is padded to width 5 as 007.2, followed by a literal
// percent sign. Every refused format yields plain "5" for the value 5. Non-finite input such as
// NaN gives "0".
TEST(CountingLabel, FormatsTakeOneNumericConversionAndRefuseTheRest) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"%d", 41.9, "41"},
        {"%d", -3.7, "-3"},
        {"%.1f", 2.25, "2.2"},
        {"%05.1f%%", 7.25, "007.2%"},
        {"PM2.5: %i ug", 12, "PM2.5: 12 ug"},
        {"%ld", 5, "5"},
        {"%s", 5, "5"},     // a text conversion is not used
        {"%d %d", 5, "5"},  // nor two conversions
        {"%*d", 5, "5"},    // nor a width taken from an argument
        {"%n", 5, "5"},
        {"no number", 5, "5"},
        {"%d", 1e300, "9200000000000000000"},
        {"%d", std::nan(""), "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::formatCount(c.format, c.value), c.expected) << c.format;
}

// The count runs linearly for 0.5 s from 100 to 300, so the value at 0.25 s is exactly 200. The
// text is refreshed only thirty times a second, while the value moves 400 per second. The text can
// therefore trail by up to about 13.3, hence the tolerance of 14.
TEST(CountingLabel, CountsOnTheClockAndEndsOnTheExactValue) {
    kit::TaskEnvironment env;
    auto label = std::make_shared<kit::CountingLabel>(kit::Rect{0, 0, 100, 20});
    label->setFormat("%d");
    label->setMethod(kit::CountingMethod::Linear);
    label->setAnimationDuration(0.5);
    int completions = 0;
    label->setCompletion([&] { ++completions; });
    label->countFrom(100, 300);
    EXPECT_EQ(label->text(), "100");
    env.runFor(0.25);
    EXPECT_NEAR(label->currentValue(), 200, 1e-6);
    EXPECT_NEAR(std::stoi(label->text()), 200, 14) << "updated thirty times a second";
    EXPECT_TRUE(label->isCounting());
    // At 0.55 s the count is past its end. The text must read exactly 300, and the completion must
    // have run just once.
    env.runFor(0.3);
    EXPECT_EQ(label->text(), "300");
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(label->isCounting());

    label->countFromCurrentValueTo(250);
    env.runFor(0.5);
    EXPECT_EQ(label->text(), "250");
    // The third argument, 0, is the duration. The end value is shown at once and the completion
    // runs without waiting for the clock, bringing the total to three: 100 to 300, 300 to 250, and
    // 1 to 2.
    label->countFrom(1, 2, 0);
    EXPECT_EQ(label->text(), "2") << "no duration: the end value at once";
    EXPECT_EQ(completions, 3);

    label->countFrom(0, 10);
    // The weak pointer confirms that the pending ticks of an unfinished count hold no strong
    // reference. The clock must then run past the count's end without touching the freed label.
    std::weak_ptr<kit::CountingLabel> weak = label;
    label.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_NO_FATAL_FAILURE(env.runFor(1)) << "a label that is gone stops counting";
}

TEST(CountingLabel, ATextSetFromOutsideIsWhereTheNextCountStarts) {
    // The dashboard resets its in-car counters to a "no data" text between readings; the next
    // reading must count up from 0, not from the number shown before the reset.
    kit::TaskEnvironment env;
    auto label = std::make_shared<kit::CountingLabel>();
    label->setFormat("%d");
    label->setMethod(kit::CountingMethod::Linear);
    label->setAnimationDuration(1);
    label->countFrom(0, 800);
    env.runFor(1);
    ASSERT_EQ(label->text(), "800");

    struct Case {
        const char* shown;
        double startsFrom;
    };
    // A leading number is read after any blanks. Text with no number, or no text at all, starts
    // the count at 0, and " -7.5 ug" starts it at -7.5.
    const Case cases[] = {{"ææ æ°æ®", 0},  // no number
                          {"", 0},
                          {"42", 42},
                          {" -7.5 ug", -7.5}};
    for (const Case& c : cases) {
        label->setText(c.shown);
        EXPECT_EQ(label->currentValue(), c.startsFrom) << c.shown;
        label->countFromCurrentValueTo(100);
        // The count first shows its start value in the label's own format before any time passes.
        EXPECT_EQ(label->text(), kit::formatCount("%d", c.startsFrom)) << c.shown;
        env.runFor(0.5);
        // Halfway through the 1 s linear count, the value is the mean of start and end, for
        // example (-7.5 + 100) / 2 = 46.25.
        EXPECT_NEAR(label->currentValue(), (c.startsFrom + 100) / 2, 1e-6) << c.shown;
        env.runFor(0.5);
        EXPECT_EQ(label->text(), "100");
    }
    label->countFromCurrentValueTo(300);
    // A text the label wrote itself is not read back. The count starts from the value it holds,
    // 100.
    EXPECT_EQ(label->text(), "100") << "its own text: the count goes on from its own value";
}

TEST(CountingLabel, EasingStartsAndEndsSlowly) {
    kit::TaskEnvironment env;
    auto label = std::make_shared<kit::CountingLabel>();
    label->setMethod(kit::CountingMethod::EaseInOut);
    // Over 1 s, linear counting would show 10 at 0.1 s. The eased count must be below that, and it
    // must reach exactly half at the midpoint.
    label->countFrom(0, 100, 1);
    env.runFor(0.1);
    EXPECT_LT(label->currentValue(), 10);
    env.runFor(0.4);
    EXPECT_NEAR(label->currentValue(), 50, 1e-6);
}

TEST(FlipCounter, ShowsAZeroPaddedNumberAndFlipsTheDigitsThatChange) {
    kit::TaskEnvironment env;
    // Three digits: values are zero padded to that width and, as the checks below show, held
    // between 0 and 999.
    auto counter = std::make_shared<kit::FlipCounter>(kit::Rect{228, 44, 50, 25}, 3);
    counter->setValue(10 - 3);
    EXPECT_EQ(counter->digits(), "007");
    counter->setValue(17, kit::Animated::Yes);
    EXPECT_EQ(counter->digits(), "017");
    // Going from 007 to 017 changes only the middle digit, so index 1 is the only one that flips.
    // It stops flipping once kFlipDuration has passed.
    EXPECT_EQ(counter->flippingDigits(), std::vector<int>{1});
    env.runFor(kit::FlipCounter::kFlipDuration);
    EXPECT_TRUE(counter->flippingDigits().empty());
    counter->setValue(-4);
    EXPECT_EQ(counter->digits(), "000");
    counter->setValue(12345);
    EXPECT_EQ(counter->digits(), "999");
    ASSERT_EQ(counter->digitRects().size(), 3u);
    // The last digit's right edge is 50, the view's width, so the digit rectangles are in the
    // view's own coordinates, not offset by the frame's x of 228.
    EXPECT_NEAR(counter->digitRects()[2].maxX(), 50, 1e-9);
}

TEST(FlipCountdown, RunsDownWhileShownAndStopsAtZero) {
    kit::TaskEnvironment env;
    auto window = std::make_shared<kit::Window>();
    auto countdown = std::make_shared<kit::FlipCountdown>(kit::Rect{228, 44, 150, 25});
    // 40 days and 3 s read as days:hours:minutes:seconds, with the day field padded to three
    // digits.
    countdown->setTargetDate(env.now() + std::chrono::hours(24 * 40) + std::chrono::seconds(3));
    EXPECT_EQ(countdown->text(), "040:00:00:03");
    int finished = 0;
    countdown->setCompletion([&] { ++finished; });
    EXPECT_FALSE(countdown->isRunning()) << "not shown yet";
    window->addSubview(countdown);
    // The countdown ticks only while it is in a window. Setting a target alone does not start it.
    EXPECT_TRUE(countdown->isRunning());
    env.runFor(4);
    // 4 s later, 40 days and 3 s have become 39 days, 23 h, 59 min and 59 s.
    EXPECT_EQ(countdown->text(), "039:23:59:59");
    EXPECT_EQ(countdown->days(), 39);

    countdown->setTargetDate(env.now() + std::chrono::seconds(2));
    env.runFor(2);
    EXPECT_EQ(countdown->text(), "000:00:00:00");
    // Reaching zero runs the completion once and stops the ticking, so 5 more seconds add no
    // second call.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(countdown->isRunning());
    env.runFor(5);
    EXPECT_EQ(finished, 1);

    countdown->setTargetDate(env.now() - std::chrono::hours(1));
    EXPECT_EQ(countdown->remainingSeconds(), 0) << "a date in the past shows zero";
    countdown->setTargetDate(env.now() + std::chrono::hours(24 * 5000));
    EXPECT_EQ(countdown->days(), 5000);
    countdown->removeFromSuperview();
    // Leaving the window stops the countdown again.
    EXPECT_FALSE(countdown->isRunning());
}

TEST(FlipCountdown, ShowsAsManyDayDigitsAsTheDaysNeed) {
    kit::TaskEnvironment env;
    auto countdown = std::make_shared<kit::FlipCountdown>(kit::Rect{0, 0, 150, 25});
    struct Case {
        long long days;
        const char* text;
    };
    // The day field keeps at least three digits and widens only when the day count needs more, so
    // 1000 and 36525 keep every digit.
    const Case cases[] = {
        {0, "000:00:00:05"},
        {7, "007:00:00:05"},
        {999, "999:00:00:05"},
        {1000, "1000:00:00:05"},
        {1478, "1478:00:00:05"},
        {36525, "36525:00:00:05"},
    };
    for (const Case& c : cases) {
        countdown->setTargetDate(env.now() + std::chrono::hours(24 * c.days) +
                                 std::chrono::seconds(5));
        EXPECT_EQ(countdown->days(), c.days);
        EXPECT_EQ(countdown->text(), c.text);
        // One tile per character, all inside the view.
        const auto tiles = countdown->characterRects();
        // characterRects gives one tile per character, colons included, and the last tile must end
        // within the 150 wide view.
        ASSERT_EQ(tiles.size(), std::string(c.text).size());
        EXPECT_LE(tiles.back().maxX(), 150 + 1e-9);
    }
}

// A page and the blocks the web view shows of it.
struct WebTextCase {
    // The name labels the case in failure output through SCOPED_TRACE.
    const char* name;
    const char* html;
    std::vector<kit::WebTextBlock> blocks;
};

// Each case is traced by name, so a failure says which page it came from.
void expectWebTextBlocks(std::span<const WebTextCase> cases) {
    for (const WebTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kit::webTextBlocks(c.html), c.blocks);
    }
}

TEST(WebTextBlocks, ShowsTheBodysTextAsBlocks) {
    using Kind = kit::WebTextBlock::Kind;
    // Only the body is used, so the title and style text never appear. Runs of blanks, line breaks
    // included, become one space. Decimal and hex character references and the named ones shown
    // are decoded, while an unknown name and a lone ampersand stay as written. Unfinished markup
    // is dropped along with the blank before it.
    const WebTextCase cases[] = {
        {"body only, blanks collapsed",
         "<html><head><title>T</title><style>p{color:red}</style></head>"
         "<body>\n<h1>Help</h1>\n<p>One   two\n three</p></body></html>",
         {{Kind::Heading, 1, "Help"}, {Kind::Paragraph, 0, "One two three"}}},
        {"references decoded",
         "<p>a &amp; b &lt;c&gt; &#20320;&#x597D; &quot;q&quot; &unknown; & x</p>",
         {{Kind::Paragraph, 0, "a & b <c> 你好 \"q\" &unknown; & x"}}},
        {"scripts and comments left out, inline markup kept as text",
         "<p>x<script>alert('<p>no</p>')</script>y<!-- <p>hidden</p> --> <b>bold</b></p>",
         {{Kind::Paragraph, 0, "xy bold"}}},
        {"lists and line breaks",
         "<ul><li>first</li><li>second<br>line</li></ul><h3>Next</h3>",
         {{Kind::ListItem, 0, "first"},
          {Kind::ListItem, 0, "second\nline"},
          {Kind::Heading, 3, "Next"}}},
        {"no markup at all", "plain text", {{Kind::Paragraph, 0, "plain text"}}},
        {"unfinished markup", "<p>cut <b", {{Kind::Paragraph, 0, "cut"}}},
        {"empty", "", {}},
    };
    expectWebTextBlocks(cases);
}

TEST(WebTextBlocks, KeepsEveryCharacterThatIsNotMarkupAndCollapsesEveryBlank) {
    using Kind = kit::WebTextBlock::Kind;
    // A less-than sign starts markup only when a tag follows it. Before a digit, a blank, '=',
    // '-', another '<' or the end of input it stays text. The odd end tag "</ p>" is removed as
    // markup without splitting the block, which leaves "de". Blanks written as references collapse
    // like literal ones and are dropped at a block's edges. A non-breaking space is not a blank
    // here, so both are kept.
    const WebTextCase cases[] = {
        {"a < that opens no tag", "<p>PM2.5 <35 is good</p><p>next</p>",
         {{Kind::Paragraph, 0, "PM2.5 <35 is good"}, {Kind::Paragraph, 0, "next"}}},
        {"comparisons both ways", "<p>a < b and c > d</p>", {{Kind::Paragraph, 0, "a < b and c > d"}}},
        {"< at the very end", "<p>less than <</p>x <", {{Kind::Paragraph, 0, "less than <"},
                                                        {Kind::Paragraph, 0, "x <"}}},
        {"<= and <- and << are text", "<p>x<=1, y <- 2, 1<<3</p>",
         {{Kind::Paragraph, 0, "x<=1, y <- 2, 1<<3"}}},
        {"tags still are markup", "<p>a<b>b</b>c</p><p>d</ p>e</p>",
         {{Kind::Paragraph, 0, "abc"}, {Kind::Paragraph, 0, "de"}}},
        {"blanks as references collapse", "<p>a&#32;&#32;b&#9;&#10;c &#x20; d&#13;</p>",
         {{Kind::Paragraph, 0, "a b c d"}}},
        {"a blank reference at a block's start is dropped", "<p>&#32;&#10;lead</p>",
         {{Kind::Paragraph, 0, "lead"}}},
        {"a non-breaking space is kept", "<p>a&nbsp;&nbsp;b</p>",
         {{Kind::Paragraph, 0, "a\u00a0\u00a0b"}}},
    };
    expectWebTextBlocks(cases);
}

TEST(WebTextBlocks, ACommentEndsAtTheFirstCloseAnHtmlParserTakes) {
    using Kind = kit::WebTextBlock::Kind;
    // A comment ends at whichever of "-->" or "--!>" comes first. "<!-->" and "<!--->" end at
    // once. "-!>" with a single dash does not end a comment. A comment that never ends swallows
    // the rest of the page. A </body> inside a comment does not end the body.
    const WebTextCase cases[] = {
        {"closed by -->", "<p>a<!-- b -->c</p>", {{Kind::Paragraph, 0, "ac"}}},
        {"closed by --!>", "<p>a<!--b--!>c</p>", {{Kind::Paragraph, 0, "ac"}}},
        {"--!> before a later -->", "<p>a<!--b--!>c<!--d-->e</p>", {{Kind::Paragraph, 0, "ace"}}},
        {"--> before a later --!>", "<p>a<!--b-->c<!--d--!>e</p>", {{Kind::Paragraph, 0, "ace"}}},
        {"empty comments", "<p>a<!-->b<!--->c<!---->d<!----!>e</p>", {{Kind::Paragraph, 0, "abcde"}}},
        {"one dash before !> does not close", "<p>a<!--b-!>c-->d</p>", {{Kind::Paragraph, 0, "ad"}}},
        {"a comment without its end runs to the page's end", "<p>a<!--b--!</p>",
         {{Kind::Paragraph, 0, "a"}}},
        {"a </body> in a comment closed by --!>",
         "<body><p>one</p><!-- </body> --!><p>two</p></body><p>after</p>",
         {{Kind::Paragraph, 0, "one"}, {Kind::Paragraph, 0, "two"}}},
    };
    expectWebTextBlocks(cases);
}

TEST(WebTextBlocks, FindsTheBodyElementAsMarkup) {
    using Kind = kit::WebTextBlock::Kind;
    // The body start is found as a real tag. A '>' inside quoted attribute values does not end it,
    // the name matches without regard to case, and a blank or line break may follow the name. Tags
    // such as bodyguard are not body, and without a body element the whole page is used. A <body>
    // or </body> inside a title, script, comment or attribute value is ignored. Text after </body>
    // is dropped, while a missing </body> runs to the end. A script ends only at a real </script>.
    const WebTextCase cases[] = {
        {"a > in a quoted attribute of the body tag",
         "<html><body class=\"a>b\" data-x='c>d'><p>text</p></body></html>",
         {{Kind::Paragraph, 0, "text"}}},
        {"a </body> in a comment", "<body><p>one</p><!-- </body> --><p>two</p></body>",
         {{Kind::Paragraph, 0, "one"}, {Kind::Paragraph, 0, "two"}}},
        {"a </body> in a script and in an attribute",
         "<body><p>one</p><script>var s = \"</body>\";</script><p title=\"</body>\">two</p></body>",
         {{Kind::Paragraph, 0, "one"}, {Kind::Paragraph, 0, "two"}}},
        {"a tag that only starts with body",
         "<html><bodyguard>guard</bodyguard><body><p>real</p></body></html>",
         {{Kind::Paragraph, 0, "real"}}},
        {"no body element, only a tag that starts with body",
         "<p>a</p><bodyguard>b</bodyguard><p>c</p>",
         {{Kind::Paragraph, 0, "a"}, {Kind::Paragraph, 0, "b"}, {Kind::Paragraph, 0, "c"}}},
        {"a <body> in a script, a comment and a title",
         "<html><head><title><body>T</title><script>document.write(\"<body>x\")</script>"
         "<!-- <body>y --></head><body><p>real</p></body></html>",
         {{Kind::Paragraph, 0, "real"}}},
        {"a <body> in an attribute before the body",
         "<html><head><meta content=\"<body>z\"></head><BODY\nonload=\"f()\"><p>real</p></BODY></html>",
         {{Kind::Paragraph, 0, "real"}}},
        {"text after the body is not the body's",
         "<body><p>in</p></body><p>after</p>", {{Kind::Paragraph, 0, "in"}}},
        {"a body without its end", "<head><title>T</title></head><body><p>to the end",
         {{Kind::Paragraph, 0, "to the end"}}},
        {"a script's content to its own end tag only",
         "<body><script>if (a</scriptx) {}</script><p>b</p></body>", {{Kind::Paragraph, 0, "b"}}},
    };
    expectWebTextBlocks(cases);
}

TEST(MeterView, ProgressIsKeptInRangeAndFillsFromTheBottom) {
    kit::TaskEnvironment env;
    auto meter =
        std::make_shared<kit::MeterView>(kit::Rect{4, 0, 60, 120}, kit::MeterKind::Vertical);
    // The fill is 60 x 120 at progress 0.6, so it is 72 high and starts at 120 - 72 = 48, anchored
    // to the bottom. The frame's x of 4 does not enter into it.
    meter->setFillColor(kit::Color::rgba(39 / 255.0, 207 / 255.0, 1));
    meter->setProgress(0.6);
    EXPECT_EQ(meter->fillRect(), (kit::Rect{0, 48, 60, 72}));
    EXPECT_EQ(meter->fillLayer()->frame(), meter->fillRect());
    // A negative progress and NaN both become 0, and anything above 1 becomes 1.
    for (double wild : {-1.0, std::nan("")}) {
        meter->setProgress(wild);
        EXPECT_EQ(meter->progress(), 0);
    }
    meter->setProgress(7);
    EXPECT_EQ(meter->progress(), 1);

    meter->setProgress(0);
    meter->setProgress(0.5, kit::Animated::Yes);
    // The model frame takes the new fill at once. The presentation frame is what moves over time.
    EXPECT_EQ(meter->fillLayer()->frame(), (kit::Rect{0, 60, 60, 60})) << "the model moves at once";
    env.runFor(kit::MeterView::kAnimationDuration / 2);
    // Halfway through an animation from 0 to a 60 high fill, the shown fill is 30 high.
    EXPECT_NEAR(meter->fillLayer()->presentationFrame().height(), 30, 1e-3);
    env.runFor(kit::MeterView::kAnimationDuration);
    EXPECT_EQ(meter->fillLayer()->presentationFrame(), meter->fillRect());

    auto across =
        std::make_shared<kit::MeterView>(kit::Rect{0, 0, 100, 10}, kit::MeterKind::Horizontal);
    across->setProgress(0.25);
    // A horizontal meter fills from the left: 100 x 0.25 = 25 wide at full height.
    EXPECT_EQ(across->fillRect(), (kit::Rect{0, 0, 25, 10}));
}

// Writes a small PNG into the application package for the length of a test.
class PackagePicture {
public:
    // Cairo image surfaces start fully transparent, so the file holds a blank ARGB picture of the
    // given pixel size in the package root.
    PackagePicture(const std::string& file, int width, int height)
        : path_(kit::Bundle::main().root() / std::filesystem::path(file)) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_surface_write_to_png(surface, path_.c_str());
        cairo_surface_destroy(surface);
    }
    // The destructor removes the file so later tests do not find a leftover picture by name.
    ~PackagePicture() { std::filesystem::remove(path_); }

private:
    std::filesystem::path path_;
};

TEST(Image, NamedPicturesPreferTheDoubleScaleFileAndMissingOnesKeepTheirName) {
    PackagePicture doubled("kit-ui-test-dot@2x.png", 40, 20);
    PackagePicture single("kit-ui-test-mark.png", 21, 21);
    // For a bare name the @2x file is found. At scale 2 its 40 x 20 pixels make a 20 x 10 size.
    auto dot = kit::Image::named("kit-ui-test-dot");
    EXPECT_FALSE(dot->isMissing());
    EXPECT_EQ(dot->scale(), 2);
    EXPECT_EQ(dot->size(), (kit::Size{20, 10}));
    EXPECT_EQ(dot->pixelWidth(), 40);
    EXPECT_NE(dot->surface(), nullptr);
    // Asking for the same name again returns the same shared object, not a new decode.
    EXPECT_EQ(kit::Image::named("kit-ui-test-dot"), dot) << "decoded once";

    // A name given with its extension and no @2x file loads at scale 1, where size equals pixels.
    auto mark = kit::Image::named("kit-ui-test-mark.png");
    EXPECT_EQ(mark->scale(), 1);
    EXPECT_EQ(mark->size(), (kit::Size{21, 21}));

    // A name with no file still returns an object, marked missing, that keeps the name and has no
    // pixels and a zero size.
    auto missing = kit::Image::named("返回按钮-none.png");
    EXPECT_TRUE(missing->isMissing());
    EXPECT_EQ(missing->name(), "返回按钮-none.png");
    EXPECT_EQ(missing->surface(), nullptr);
    EXPECT_EQ(missing->size(), kit::Size{});

    const auto broken = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "kit-ui-test-broken.png";
    {
        std::FILE* f = std::fopen(broken.c_str(), "w");
        std::fputs("not a png", f);
        std::fclose(f);
    }
    // A file that is not a PNG counts as missing, the same as an absent one.
    EXPECT_TRUE(kit::Image::fromFile(broken)->isMissing());
    std::filesystem::remove(broken);
}

TEST(Image, PixelsAreDecodedWhenDrawnAndGivenBackPastAFewMegabytes) {
    // Two pictures of 4 MiB each once decoded.
    auto write = [](const char* name, double red) {
        const auto path = std::filesystem::path(NB_TEST_OUTPUT_DIR) / name;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, red, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        return path;
    };
    // ARGB32 stores each pixel as a native-endian 32-bit word with red in bits 16 to 23. Copying
    // the first word and shifting by 16 therefore reads its red channel. The flush makes pending
    // drawing visible before the data is read.
    auto redOf = [](cairo_surface_t* surface) {
        cairo_surface_flush(surface);
        std::uint32_t pixel;
        std::memcpy(&pixel, cairo_image_surface_get_data(surface), sizeof pixel);
        return (pixel >> 16) & 0xff;
    };
    const auto firstPath = write("kit-ui-test-large-1.png", 1);
    const auto secondPath = write("kit-ui-test-large-2.png", 0.5);
    const auto neverDrawnPath = write("kit-ui-test-large-3.png", 0);
    auto first = kit::Image::fromFile(firstPath);
    auto second = kit::Image::fromFile(secondPath);
    auto neverDrawn = kit::Image::fromFile(neverDrawnPath);
    // The pixel width is known without a decode, so the header is read when the image is made.
    EXPECT_EQ(first->pixelWidth(), 1024) << "the size is known before decoding";

    // Nothing is decoded before it is drawn: a file gone by then leaves no pixels.
    std::filesystem::remove(neverDrawnPath);
    EXPECT_FALSE(neverDrawn->isMissing());
    EXPECT_EQ(neverDrawn->surface(), nullptr);

    ASSERT_NE(first->surface(), nullptr);
    // A red of 1 is stored as 255.
    EXPECT_EQ(redOf(first->surface()), 255u);
    std::filesystem::remove(firstPath);
    // Once decoded, the pixels stay in memory, so removing the file does not matter yet.
    EXPECT_NE(first->surface(), nullptr) << "kept while within the budget";

    // Decoding the second picture brings the decoded total to 8 MiB. That is past the budget, so
    // the first picture's pixels are given back, and with its file gone it cannot decode again.
    ASSERT_NE(second->surface(), nullptr);
    EXPECT_EQ(redOf(second->surface()), 128u);
    EXPECT_EQ(first->surface(), nullptr) << "given back, and its file is gone";
    EXPECT_NE(second->surface(), nullptr);
    std::filesystem::remove(secondPath);
}

}  // namespace
