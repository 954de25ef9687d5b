// The view helpers of Tools: the placeholder colour of log-in fields, the title view of every
// pushed screen, and the thumbnail writer.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/store/Tools.h"
#include "kit/core/Log.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"
#include "kit/render/Jpeg.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"

namespace {

constexpr double kTitleBarWidth = 320;
constexpr double kTitleBarHeight = 44;
constexpr double kTitleGap = 15;

// The width of a bar item's own view; no item, or an item without a view, counts as 0.
double itemWidth(const std::shared_ptr<kit::BarButtonItem>& item) {
    if (!item || !item->customView()) return 0;
    return item->customView()->frame().width();
}

}  // namespace

void Tools::placeHolderColorWithTextField(kit::TextField& field) {
    field.setPlaceholderColor(getColor("808080"));
    field.setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
}

void Tools::setDisplayCustomTitleText_Navc(const std::string& title, kit::ViewController& screen) {
    const auto flexibleAcross = kit::AutoresizingMask::FlexibleLeftMargin |
                                kit::AutoresizingMask::FlexibleWidth |
                                kit::AutoresizingMask::FlexibleRightMargin;
    auto container = std::make_shared<kit::View>(kit::Rect{0, 0, kTitleBarWidth, kTitleBarHeight});
    container->setBackgroundColor(kit::Color::clear());
    container->setAutoresizingMask(flexibleAcross);
    container->setAutoresizesSubviews(true);

    auto label = std::make_shared<kit::Label>(kit::Rect{0, 0, 120, kTitleBarHeight});
    label->setBackgroundColor(kit::Color::clear());
    label->setFont(kit::Font::named("Helvetica-Bold", 16));
    label->setTextColor(kit::Color::whiteColor());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setLineBreakMode(kit::LineBreakMode::Clip);
    label->setAutoresizingMask(flexibleAcross);

    // The title is centred between the wider of the two bar items on both sides.
    kit::NavigationItem& item = screen.navigationItem();
    const double sides =
        std::max(itemWidth(item.leftBarButtonItem()), itemWidth(item.rightBarButtonItem()));
    const double width = kTitleBarWidth - 2 * (sides + kTitleGap);
    kit::Rect labelFrame = label->frame();
    labelFrame.size.width = width;
    label->setFrame(labelFrame);
    kit::Rect containerFrame = container->frame();
    containerFrame.size.width = width;
    container->setFrame(containerFrame);

    label->setText(title);
    container->addSubview(label);
    item.setTitleView(container);
}

bool Tools::createThumbImage_size_percent_toPath(const kit::Image& image, kit::Size size,
                                                 double percent, const std::string& path) {
    if (image.isMissing()) {
        kit::logf("createThumbImage: picture %s is missing, nothing written", image.name().c_str());
        return false;
    }
    const kit::Size source = image.size();
    if (!(size.width >= 1) || !(size.height >= 1) || !std::isfinite(size.width) ||
        !std::isfinite(size.height) || source.width <= 0 || source.height <= 0) {
        kit::log("createThumbImage: no usable size, nothing written");
        return false;
    }
    // Scaled by the larger ratio, so the picture covers the thumbnail, and centred, so the
    // overflow is cut evenly on both sides.
    const double scale = std::max(size.width / source.width, size.height / source.height);
    const double w = source.width * scale, h = source.height * scale;
    const kit::Rect drawn{(size.width - w) / 2, (size.height - h) / 2, w, h};

    kit::Bitmap bitmap(static_cast<int>(std::lround(size.width)),
                       static_cast<int>(std::lround(size.height)));
    {
        kit::GraphicsContext context(bitmap, 1);
        context.drawImage(image.surface(), drawn);
    }
    return kit::writeJPEG(bitmap, path, percent);
}
