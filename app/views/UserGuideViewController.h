#pragma once
// The first-run guide: five full-screen pictures paged sideways, a page indicator kept in step
// with the scrolling, and on the last picture an enter area that pops the guide off the
// side-menu container, showing the dashboard again. Made from the storyboard "Main" as the
// scene "UserGuideVC" (registerUserGuideScene).
#include <memory>

#include "kit/ui/PageControl.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewController.h"

class UserGuideViewController : public kit::ViewController, public kit::ScrollViewDelegate {
public:
    static constexpr int kPageCount = 5;

    void viewDidLoad() override;
    void initGuide();
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    // The enter button's action.
    void firstpressed();

    const std::shared_ptr<kit::PageControl>& myPageControl() const { return myPageControl_; }

private:
    std::shared_ptr<kit::PageControl> myPageControl_;
};

// Registers the guide as the scene "UserGuideVC" of the storyboard "Main".
void registerUserGuideScene();
