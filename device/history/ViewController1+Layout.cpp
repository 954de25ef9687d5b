// The history screen's outlets, on a 320 x 568 screen under a navigation bar: the two
// air-quality indices at the top, the table of outdoor counts and in-car estimates, the two
// slider tracks, then the 24-hour graph of the PM0.3 count.
#include "app/store/Tools.h"
#include "device/history/ViewController1.h"
#include "device/weather/CustomView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationItem.h"

namespace {

constexpr double kScreenWidth = 320;
constexpr double kTop = 68;
// Index rows are 24 high with a 4-point gap, so the two rows start at 68 and 96.
constexpr double kRowHeight = 24;
constexpr double kTableTop = 132;
// The four count rows start 24 below the table's captions at 132: at 156, 183, 210 and 237.
constexpr double kTableRowHeight = 27;
constexpr double kSliderTop = 278;
// The slider track: the dot's 150 points of travel plus its own width.
constexpr double kTrackWidth = 156;
// The graph block runs from 326 to 552: a 20-point caption row, a 4-point gap, then the 200-point
// graph.
constexpr double kGraphBlockTop = 326;
constexpr double kGraphHeight = 200;

// Builds a label of any type T with the system font; callers that need bold or another size set
// the font again afterwards.
template <typename T>
std::shared_ptr<T> makeText(const kit::Rect& frame, double pointSize, kit::Color color,
                            kit::TextAlignment alignment = kit::TextAlignment::Center) {
    auto label = std::make_shared<T>(frame);
    label->setFont(kit::Font::systemFont(pointSize));
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(kit::Color::clear());
    return label;
}

// A caption on a coloured ground (its corners are rounded when the screen loads).
template <typename T>
std::shared_ptr<T> makeCaption(const kit::Rect& frame, std::string text) {
    // Clipping is on so the coloured ground can be cut to rounded corners later.
    auto label = makeText<T>(frame, 12, kit::Color::whiteColor());
    label->setBackgroundColor(Tools::getColor("556fb5"));
    label->setClipsToBounds(true);
    label->setText(std::move(text));
    return label;
}

}  // namespace

// Creates the outlets top to bottom and adds each one to the root view, or to pm03view for the
// graph block.
void ViewController1::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    const kit::Color dim = Tools::getColor("a6a6a6");
    const kit::Color white = kit::Color::whiteColor();

    // The back button (a clear 88 x 44 view holding a 40 x 44 button) and the title.
    auto backHolder = std::make_shared<kit::View>(kit::Rect{0, 0, 88, 44});
    backHolder->setBackgroundColor(kit::Color::clear());
    auto back = std::make_shared<kit::Button>(kit::Rect{0, 0, 40, 44});
    back->setTitle("返回");
    back->setTitleColor(white);
    back->titleLabel()->setFont(kit::Font::systemFont(16));
    back->setContentEdgeInsets({0, 8, 0, 0});
    back->addTarget(weakFactory_.getWeakPtr(), &ViewController1::backButtonActive,
                    kit::ControlEvent::TouchUpInside);
    backHolder->addSubview(back);
    // The bar item wraps the 88-wide holder, not the 40-wide button itself.
    navigationItem().setLeftBarButtonItem(std::make_shared<kit::BarButtonItem>(backHolder));
    Tools::setDisplayCustomTitleText_Navc("颗粒物历史", *this);

    // The two air-quality indices: caption, value, level word, publication time.
    // A ring beside the two indices.
    roundView = std::make_shared<CustomView>(kit::Rect{248, kTop - 2, 64, 64});
    roundView->setBackgroundColor(kit::Color::clear());
    auto ringCaption = makeText<kit::Label>({0, 0, 64, 64}, 15, white);
    ringCaption->setFont(kit::Font::boldSystemFont(15));
    ringCaption->setText("AQI");
    roundView->addSubview(ringCaption);
    root->addSubview(roundView);
    // Pointers to the members let one loop create both rows' labels and store them in the right
    // outlets.
    struct IndexRow {
        std::shared_ptr<kit::CountingLabel>* caption;
        const char* title;
        std::shared_ptr<kit::CountingLabel>* value;
        std::shared_ptr<kit::CountingLabel>* word;
        std::shared_ptr<kit::CountingLabel>* time;
    };
    const IndexRow rows[] = {
        {&nubrisaAQItext, "国控AQI", &nubrisaAQI, &nubrisaAQIStr, &nubrisaAQITime},
        {&nubrisaUSEmbassyAQItext, "美使馆AQI", &nubrisaUSEmbassyAQI, &nubrisaUSEmbassyAQIStr,
         &nubrisaUSEmbassyAQITime},
    };
    double y = kTop;
    // Columns: caption from 10 to 82, value from 84 to 128, level word from 128 to 186, time from
    // 186 to 244.
    for (const auto& row : rows) {
        *row.caption = makeCaption<kit::CountingLabel>({10, y + 2, 72, kRowHeight - 4}, row.title);
        *row.value = makeText<kit::CountingLabel>({84, y, 44, kRowHeight}, 17, white);
        (*row.value)->setFont(kit::Font::boldSystemFont(17));
        *row.word = makeText<kit::CountingLabel>({128, y, 58, kRowHeight}, 13, white);
        *row.time = makeText<kit::CountingLabel>({186, y, 58, kRowHeight}, 11, dim,
                                                 kit::TextAlignment::Right);
        for (auto* label : {row.caption, row.value, row.word, row.time}) root->addSubview(*label);
        y += kRowHeight + 4;
    }

    // The counts: one row per size, outdoor count and in-car estimate side by side.
    pmText = makeCaption<kit::Label>({10, kTableTop, 84, 20}, "颗粒物(个/升)");
    carOutText = makeCaption<kit::Label>({102, kTableTop, 100, 20}, "车外");
    carInText = makeCaption<kit::Label>({210, kTableTop, 100, 20}, "车内");
    // The first caption's longer text gets a smaller font than makeCaption's 12.
    pmText->setFont(kit::Font::systemFont(11));
    for (const auto& caption : {pmText, carOutText, carInText}) root->addSubview(caption);

    struct CountRow {
        std::shared_ptr<kit::Label>* caption;
        const char* title;
        std::shared_ptr<kit::CountingLabel>* out;
        std::shared_ptr<kit::CountingLabel>* in;
    };
    const CountRow counts[] = {
        {&pm03Label, "PM0.3", &pm03CarOut, &pm03CarIn},
        {&pm05Label, "PM0.5", &pm05CarOut, &pm05CarIn},
        {&pm10Label, "PM1.0", &pm10CarOut, &pm10CarIn},
        {&pm25Label, "PM2.5", &pm25CarOut, &pm25CarIn},
    };
    y = kTableTop + 24;
    for (const auto& row : counts) {
        *row.caption =
            makeText<kit::Label>({10, y, 84, kTableRowHeight}, 17, dim, kit::TextAlignment::Left);
        (*row.caption)->setText(row.title);
        *row.out = makeText<kit::CountingLabel>({98, y, 104, kTableRowHeight}, 17, white,
                                                kit::TextAlignment::Right);
        *row.in =
            makeText<kit::CountingLabel>({206, y, 104, kTableRowHeight}, 17,
                                         Tools::getColor("27cfff"), kit::TextAlignment::Right);
        // Casting to kit::Label lets the two label types share one list, so each gets clipping and
        // is added to the root.
        for (const auto& label : {std::static_pointer_cast<kit::Label>(*row.caption),
                                  std::static_pointer_cast<kit::Label>(*row.out),
                                  std::static_pointer_cast<kit::Label>(*row.in)}) {
            label->setLineBreakMode(kit::LineBreakMode::Clip);
            root->addSubview(label);
        }
        y += kTableRowHeight;
    }

    // The slider tracks, outdoor above in-car; the dots are put on them when the screen loads.
    struct Track {
        const char* title;
        std::shared_ptr<kit::ImageView>* track;
    };
    const Track tracks[] = {{"车外PM0.3", &imageView1}, {"车内PM0.3", &imageView2}};
    // The outdoor track sits at 278 and the in-car one at 300; each track image starts at x 104, 4
    // below its caption's top.
    y = kSliderTop;
    for (const auto& row : tracks) {
        auto caption = makeText<kit::Label>({10, y, 84, 18}, 12, dim, kit::TextAlignment::Left);
        caption->setText(row.title);
        root->addSubview(caption);
        *row.track = std::make_shared<kit::ImageView>(kit::Rect{104, y + 4, kTrackWidth, 10});
        (*row.track)->setImage(kit::Image::named("历史滑轨"));
        root->addSubview(*row.track);
        // Tracks are 22 apart: the 18-point caption height plus 4.
        y += 22;
    }

    // The graph, with its caption and its top value.
    pm03view =
        std::make_shared<kit::View>(kit::Rect{0, kGraphBlockTop, kScreenWidth, kGraphHeight + 26});
    pm03view->setBackgroundColor(kit::Color::clear());
    root->addSubview(pm03view);
    auto caption = makeText<kit::Label>({10, 0, 200, 20}, 12, dim, kit::TextAlignment::Left);
    caption->setText("PM0.3 近24小时(个/升)");
    pm03view->addSubview(caption);
    auto top = makeText<kit::Label>({210, 0, 100, 20}, 12, dim, kit::TextAlignment::Right);
    pm03view->addSubview(top);
    // The top-value label is created empty and kept in pm03MaxNumberLable for later text.
    pm03MaxNumberLable = top;
    // A 200-high graph leaves a 170-point plot area, and its scrolling content is 960 wide.
    lineGraph = std::make_shared<KDLineGraphView>(kit::Rect{0, 24, kScreenWidth, kGraphHeight});
    lineGraph->setBackgroundColor(kit::Color::clear());
    pm03view->addSubview(lineGraph);
}
