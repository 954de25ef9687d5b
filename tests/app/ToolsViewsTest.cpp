// The view helpers: title view, placeholder colours, the label factory, the button factories
// and the thumbnail writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "app/views/TWTextField.h"
#include "app/store/Tools.h"
#include "app/views/UIButton+Additions.h"
#include "app/views/UILabel+TextFont.h"
#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/ViewController.h"
#include "tests/support/DecodedJpeg.h"

namespace {

// Makes a bar item whose custom view has the given width; the title-view code reads the item's
// width from that view.
std::shared_ptr<kit::BarButtonItem> itemOfWidth(double width) {
    return std::make_shared<kit::BarButtonItem>(
        std::make_shared<kit::View>(kit::Rect{0, 0, width, 44}));
}

// The title view is 290 wide when there are no items. It narrows by twice the wider item's width
// so it stays centred: 290 − 2×30 = 230, and 290 − 2×88 = 114 whether the 88-wide item is on the
// left, the right or both sides.
TEST(ToolsTitleViewTest, WidthLeavesRoomForTheWiderBarItem) {
    const auto none = std::shared_ptr<kit::BarButtonItem>();
    // An item without a view of its own (a title item) counts as width 0.
    const auto titled = std::make_shared<kit::BarButtonItem>("Back", [](kit::BarButtonItem&) {});
    const struct {
        std::shared_ptr<kit::BarButtonItem> left, right;
        double width;
    } cases[] = {
        {none, none, 290},
        {itemOfWidth(30), none, 230},
        {itemOfWidth(88), itemOfWidth(88), 114},
        {itemOfWidth(30), itemOfWidth(88), 114},
        {none, itemOfWidth(88), 114},
        {titled, none, 290},
    };
    for (const auto& c : cases) {
        // A fresh controller for each row, so no title view or bar item carries over from an
        // earlier row.
        kit::ViewController screen;
        screen.navigationItem().setLeftBarButtonItem(c.left);
        screen.navigationItem().setRightBarButtonItem(c.right);
        Tools::setDisplayCustomTitleText_Navc("消息中心", screen);
        const auto& container = screen.navigationItem().titleView();
        ASSERT_TRUE(container);
        // The container holds exactly one subview, the label, and the label's frame equals the
        // container's.
        ASSERT_EQ(container->subviews().size(), 1u);
        EXPECT_EQ(container->frame(), (kit::Rect{0, 0, c.width, 44})) << c.width;
        EXPECT_EQ(container->subviews()[0]->frame(), (kit::Rect{0, 0, c.width, 44})) << c.width;
    }
}

// The container and the label are both clear and flexible in width and both margins, so the bar
// can resize and centre them.
TEST(ToolsTitleViewTest, TitleLabelLooksAsTheBarWantsIt) {
    kit::ViewController screen;
    Tools::setDisplayCustomTitleText_Navc("订单", screen);
    const auto& container = screen.navigationItem().titleView();
    const auto flexible = kit::AutoresizingMask::FlexibleLeftMargin |
                          kit::AutoresizingMask::FlexibleWidth |
                          kit::AutoresizingMask::FlexibleRightMargin;
    EXPECT_EQ(container->backgroundColor(), kit::Color::clear());
    EXPECT_EQ(container->autoresizingMask(), flexible);
    EXPECT_TRUE(container->autoresizesSubviews());
    auto label = std::dynamic_pointer_cast<kit::Label>(container->subviews().at(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "订单");
    EXPECT_EQ(label->font(), kit::Font::named("Helvetica-Bold", 16));
    EXPECT_TRUE(label->font().isBold());
    EXPECT_EQ(label->textColor(), kit::Color::whiteColor());
    EXPECT_EQ(label->textAlignment(), kit::TextAlignment::Center);
    EXPECT_EQ(label->lineBreakMode(), kit::LineBreakMode::Clip);
    EXPECT_EQ(label->autoresizingMask(), flexible);
    EXPECT_EQ(label->backgroundColor(), kit::Color::clear());

    // The label follows the container when the bar resizes it.
    container->setFrame({0, 0, 250, 44});
    // The label follows the container because the container autoresizes its subviews and the
    // label's width is flexible.
    EXPECT_EQ(label->frame().width(), 250);
}

// placeHolderColorWithTextField gives a plain field a mid-grey placeholder (128 per channel) and
// vertically centred content. TWTextField has a red placeholder and centred content with no such
// call, and it keeps the frame it was given.
TEST(ToolsPlaceholderTest, GreyForToolsRedForTWTextField) {
    kit::TextField field(kit::Rect{0, 0, 200, 30});
    Tools::placeHolderColorWithTextField(field);
    EXPECT_EQ(field.placeholderColor(), Tools::getColor("808080"));
    EXPECT_EQ(field.placeholderColor(), kit::Color::rgba(128 / 255.0, 128 / 255.0, 128 / 255.0));
    EXPECT_EQ(field.contentVerticalAlignment(), kit::ContentVerticalAlignment::Center);

    TWTextField red(kit::Rect{0, 0, 200, 30});
    EXPECT_EQ(red.placeholderColor(), kit::Color::rgba(1, 0, 0));
    EXPECT_EQ(red.contentVerticalAlignment(), kit::ContentVerticalAlignment::Center);
    EXPECT_EQ(red.frame(), (kit::Rect{0, 0, 200, 30}));
}

// The label's size equals the font's word-wrapped measure at a width of 200, and its origin is the
// given point. Its text is white on a clear background.
TEST(TextFontTest, LabelIsSizedToItsTextWithin200By300) {
    const kit::Font font = kit::Font::boldSystemFont(14);
    const std::string longText(400, 'W');
    const struct {
        std::string text;
    } cases[] = {{"PM2.5"}, {"室外空气质量 良"}, {"A few words that wrap onto a second line here"}};
    for (const auto& c : cases) {
        auto label = TextFont::createLabelWithPoint_text_fontSzie({12, 34}, c.text, 14);
        EXPECT_EQ(label->frame().origin, (kit::Point{12, 34}));
        EXPECT_EQ(label->frame().size, font.measure(c.text, 200, kit::TextWrap::Words)) << c.text;
        EXPECT_LE(label->frame().width(), 200);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->font(), font);
        EXPECT_EQ(label->textColor(), kit::Color::whiteColor());
        EXPECT_EQ(label->backgroundColor(), kit::Color::clear());
    }
    // The third text is too wide for 200 points, so the label must wrap it onto more than one
    // line.
    EXPECT_GT(TextFont::createLabelWithPoint_text_fontSzie({}, cases[2].text, 14)->frame().height(),
              font.lineHeight())
        << "wrapped by words";

    auto empty = TextFont::createLabelWithPoint_text_fontSzie({5, 6}, "", 14);
    // Empty text gives a zero-sized label at the given point.
    EXPECT_EQ(empty->frame(), (kit::Rect{5, 6, 0, 0}));

    // Text taller than 300 points keeps the whole lines that fit.
    auto tall = TextFont::createLabelWithPoint_text_fontSzie({}, longText, 14);
    // The height is capped at 300 by keeping only whole lines, so it lies less than one line
    // height below 300.
    EXPECT_LE(tall->frame().height(), 300);
    EXPECT_GT(tall->frame().height(), 300 - font.lineHeight());

    // Lines cut off below 300 points do not widen the label: short lines first, a wide one last.
    std::string shortLinesThenWide;
    for (int i = 0; i < 30; ++i) shortLinesThenWide += "a\n";
    shortLinesThenWide += "WWWWWWWWWWWW";
    auto cut = TextFont::createLabelWithPoint_text_fontSzie({}, shortLinesThenWide, 14);
    // The label keeps floor(300 / lineHeight) lines. Because the 30 short lines already pass that
    // cap, the wide last line is dropped and the width is that of "a" alone.
    const double kept = std::floor(300 / font.lineHeight());
    EXPECT_DOUBLE_EQ(cut->frame().height(), kept * font.lineHeight());
    EXPECT_DOUBLE_EQ(cut->frame().width(), font.measure("a").width);
}

// Each factory sets its own look. All three must fire the action on touch-up inside and on no
// other event.
TEST(ButtonAdditionsTest, FactoriesSetTheirLookAndWireTouchUpInside) {
    kit::TaskEnvironment env;
    auto root = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 200});
    int taps = 0;
    auto count = [&taps](kit::Control&) { ++taps; };
    auto normal = kit::Image::named("start");
    auto selected = kit::Image::named("pause");

    auto plain = ButtonAdditions::buttonWithFrame_title_titleColor_action(
        {0, 0, 100, 40}, "确定", kit::Color::rgba(1, 0, 0), count);
    EXPECT_EQ(plain->buttonType(), kit::ButtonType::System);
    EXPECT_EQ(plain->currentTitle(), "确定");
    EXPECT_EQ(plain->currentTitleColor(), kit::Color::rgba(1, 0, 0));
    EXPECT_EQ(plain->backgroundColor(), kit::Color::clear());
    EXPECT_EQ(plain->alpha(), 1);

    auto left = ButtonAdditions::buttonWithType_frame_title_backgroundImage_action(
        kit::ButtonType::Custom, {0, 50, 100, 40}, "设置", normal, count);
    EXPECT_EQ(left->buttonType(), kit::ButtonType::Custom);
    EXPECT_EQ(left->currentTitle(), "设置");
    EXPECT_EQ(left->contentHorizontalAlignment(), kit::ContentHorizontalAlignment::Left);
    // The background-image factory left-aligns its content with a 10-point left inset and sets a
    // blue tint.
    EXPECT_EQ(left->contentEdgeInsets(), (kit::EdgeInsets{0, 10, 0, 0}));
    EXPECT_EQ(left->tintColor(), kit::Color::rgba(0, 0, 1));
    EXPECT_EQ(left->currentBackgroundImage(), normal);

    auto toggle = ButtonAdditions::buttonWithFrame_normalImage_selectedImage_action(
        {0, 100, 40, 40}, normal, selected, count);
    EXPECT_EQ(toggle->buttonType(), kit::ButtonType::Custom);
    EXPECT_EQ(toggle->tintColor(), kit::Color::clear());
    EXPECT_EQ(toggle->currentBackgroundImage(), normal);
    // The toggle shows the selected image only while it is selected.
    toggle->setSelected(true);
    EXPECT_EQ(toggle->currentBackgroundImage(), selected);

    // Each button is placed in a view hierarchy before it is tapped.
    for (const auto& button : {plain, left, toggle}) root->addSubview(button);
    for (const auto& button : {plain, left, toggle}) EXPECT_TRUE(kit::Interaction::tap(button));
    EXPECT_EQ(taps, 3);
    plain->sendActions(kit::ControlEvent::TouchDown);
    // A touch-down must not reach the counter, which shows the factories register for touch-up
    // inside only.
    EXPECT_EQ(taps, 3) << "only touch-up inside is wired";
}

using nbtest::DecodedJpeg;

// Before each test, writes a 40 by 20 two-colour PNG into a temporary folder for this process, and
// removes the folder afterwards. The split colours make the cropped part of a thumbnail visible.
class ThumbImageTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time from sharing one folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("nb_thumb_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // A 40 x 20 picture: red left half, blue right half.
        kit::Bitmap picture(40, 20);
        {
            // The context's scope ends before writePNG, so it is released before the bitmap is
            // written.
            kit::GraphicsContext cg(picture, 1);
            cg.setFillColor(kit::Color::rgba(1, 0, 0));
            cg.fillRect({0, 0, 20, 20});
            cg.setFillColor(kit::Color::rgba(0, 0, 1));
            cg.fillRect({20, 0, 20, 20});
        }
        ASSERT_TRUE(picture.writePNG((dir_ / "wide.png").string()));
        image_ = kit::Image::fromFile(dir_ / "wide.png");
        ASSERT_FALSE(image_->isMissing());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::shared_ptr<kit::Image> image_;
};

// The thumbnail is scaled by the larger of the width and height ratios so that it covers the
// target, and the overflow is cut evenly from both sides.
TEST_F(ThumbImageTest, CoversTheSizeAndCutsTheOverflowEvenly) {
    // Into 20 x 20: scaled by the larger ratio (1) to 40 x 20 and centred, so the middle of the
    // picture shows: red on the left, blue on the right, nothing left blank.
    auto path = dir_ / "thumb.jpg";
    ASSERT_TRUE(Tools::createThumbImage_size_percent_toPath(*image_, {20, 20}, 0.9, path.string()));
    DecodedJpeg d = DecodedJpeg::read(path);
    ASSERT_EQ(d.width, 20);
    ASSERT_EQ(d.height, 20);
    // Points near the left and right edges sample the two colours in both the top and bottom rows.
    EXPECT_TRUE(d.isRed(3, 1));
    EXPECT_TRUE(d.isRed(6, 18));
    EXPECT_TRUE(d.isBlue(16, 1));
    EXPECT_TRUE(d.isBlue(13, 18));

    // Into 10 x 40: scaled by 2 to 80 x 40; the 10 points in the middle straddle the halves.
    ASSERT_TRUE(Tools::createThumbImage_size_percent_toPath(*image_, {10, 40}, 0.9, path.string()));
    d = DecodedJpeg::read(path);
    ASSERT_EQ(d.width, 10);
    ASSERT_EQ(d.height, 40);
    // Scaled by 2 (40 / 20) to 80 by 40, the 10-point slice from x 35 to 45 straddles the colour
    // boundary at 40. That puts red at the thumbnail's left and blue at its right.
    EXPECT_TRUE(d.isRed(1, 20));
    EXPECT_TRUE(d.isBlue(8, 20));
}

// A missing picture or a zero-width size makes the writer return false and write no file. The log
// must contain an "is missing" line.
TEST_F(ThumbImageTest, MissingPictureOrEmptySizeWritesNothing) {
    kit::LogCapture log;
    auto path = dir_ / "none.jpg";
    EXPECT_FALSE(Tools::createThumbImage_size_percent_toPath(*kit::Image::named("no-such-picture"),
                                                             {20, 20}, 0.5, path.string()));
    EXPECT_FALSE(Tools::createThumbImage_size_percent_toPath(*image_, {0, 20}, 0.5, path.string()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log.contains("is missing"));
}

}  // namespace
