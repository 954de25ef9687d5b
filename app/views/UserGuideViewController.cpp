#include "app/views/UserGuideViewController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Target.h"

namespace {

// The container the guide was pushed onto: the side-menu container, or, should the guide have
// been shown some other way, the navigation controller it is in.
std::shared_ptr<kit::NavigationController> container(const kit::ViewController& guide) {
    if (auto shared = kit::SideMenuController::shared()) return shared;
    return guide.navigationController();
}

}  // namespace

void UserGuideViewController::viewDidLoad() {
    if (auto nav = container(*this)) nav->setNavigationBarHidden(true, kit::Animated::No);
    initGuide();
}

void UserGuideViewController::initGuide() {
    const double w = view()->bounds().width();
    const double h = view()->bounds().height();
    auto weak = kit::weakSelf(this);

    // Content height 0: the pictures page sideways only.
    auto scrollView = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, 320, 640});
    scrollView->setDelegate(std::weak_ptr<kit::ScrollViewDelegate>(weak));
    scrollView->setContentSize({kPageCount * w, 0});
    scrollView->setPagingEnabled(true);
    scrollView->setBounces(false);

    for (int k = 0; k < kPageCount; ++k) {
        auto picture = std::make_shared<kit::ImageView>(kit::Rect{k * w, 0, w, h});
        picture->setImage(kit::Image::named("引导页" + std::to_string(k + 1) + ".png"));
        scrollView->addSubview(picture);
        if (k != kPageCount - 1) continue;
        // The enter area lies on the last picture, which draws it; the button itself is bare.
        picture->setUserInteractionEnabled(true);
        auto enter = std::make_shared<kit::Button>(kit::Rect{(w - 180) / 2, h / 2 * 1.56, 180, 50},
                                                   kit::ButtonType::Custom);
        enter->addTarget(weak, &UserGuideViewController::firstpressed,
                         kit::ControlEvent::TouchUpInside);
        picture->addSubview(enter);
    }
    view()->addSubview(scrollView);

    myPageControl_ = std::make_shared<kit::PageControl>(kit::Rect{0, h / 2 * 1.8, w, 20});
    myPageControl_->setNumberOfPages(kPageCount);
    view()->addSubview(myPageControl_);
}

void UserGuideViewController::scrollViewDidScroll(kit::ScrollView& scrollView) {
    // The next page shows once the picture has moved half a page or more.
    const double v = scrollView.bounds().width();
    if (v <= 0 || !myPageControl_) return;
    const double x = scrollView.contentOffset().x;
    // Offsets set in code are not clamped; keep the page number in range before it becomes an int.
    const double page = std::clamp(std::floor((x - v / 2) / v) + 1, 0.0, double(kPageCount - 1));
    myPageControl_->setCurrentPage(static_cast<int>(page));
}

void UserGuideViewController::firstpressed() {
    if (auto nav = container(*this)) nav->popViewController(kit::Animated::No);
}

void registerUserGuideScene() {
    kit::Storyboard::named("Main").registerScene(
        "UserGuideVC", [] { return std::make_shared<UserGuideViewController>(); });
}
