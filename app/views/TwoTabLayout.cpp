/*
 * Builds and drives the two-tab layout declared in the header: layoutTabs creates the tab buttons,
 * the underline, the paged area and the page control and adds them to the root view, and the other
 * methods read or move that state through the stored outlets. chooseTab, shownTab and pageFrame
 * dereference nibScrollView and the other outlets without checks, so layoutTabs must have run
 * before any of them is called.
 */
#include "app/views/TwoTabLayout.h"

#include "app/store/Tools.h"
#include "kit/ui/Font.h"

namespace {

// Each tab gets a white background, a 16-point system-font title and a glow on touch.
std::shared_ptr<kit::Button> makeTab(const kit::Rect& frame, const std::string& title) {
    auto tab = std::make_shared<kit::Button>(frame);
    tab->setBackgroundColor(kit::Color::whiteColor());
    tab->setTitle(title);
    // The title keeps its colour whichever tab is chosen; the underline shows the choice.
    tab->setTitleColor(Tools::getColor("556fb5"));
    tab->titleLabel()->setFont(kit::Font::systemFont(16));
    tab->setShowsTouchWhenHighlighted(true);
    return tab;
}

}  // namespace

void TwoTabLayout::layoutTabs(const std::shared_ptr<kit::View>& root, const std::string& firstTitle,
                              const std::string& secondTitle,
                              std::weak_ptr<kit::ScrollViewDelegate> screen) {
    couponButton = makeTab({0, kTabsY, 160, kTabsHeight}, firstTitle);
    groupbuyButton = makeTab({160, kTabsY, 160, kTabsHeight}, secondTitle);
    slidLabel = std::make_shared<kit::Label>(kFirstUnderline);
    slidLabel->setBackgroundColor(Tools::getColor("556fb5"));

    // The paged area takes what is left between the tabs and the page control, e.g. 568 - 104 - 20
    // = 444 on a 568-high root.
    const double height = root->bounds().height() - kPagesY - kPageControlHeight;
    auto pages = std::make_shared<kit::ScrollView>(kit::Rect{0, kPagesY, kPageWidth, height});
    pages->setPagingEnabled(true);
    pages->setClipsToBounds(false);
    // Two pages of exactly kPageWidth, so paging can only stop at x 0 or x 320.
    pages->setContentSize({2 * kPageWidth, height});
    pages->setShowsHorizontalScrollIndicator(false);
    pages->setShowsVerticalScrollIndicator(false);
    pages->setScrollsToTop(false);
    pages->setContentOffset({0, 0});
    // With scrolling off, only chooseTab's setContentOffset moves the pages.
    pages->setScrollEnabled(false);
    // The delegate is held as a weak_ptr, so the paged area does not keep the screen alive.
    pages->setDelegate(std::move(screen));
    nibScrollView = pages;

    // Pinned to the root's bottom edge, e.g. y 548 on a 568-high root.
    pageControl = std::make_shared<kit::PageControl>(
        kit::Rect{0, root->bounds().height() - kPageControlHeight, kPageWidth, kPageControlHeight});
    pageControl->setNumberOfPages(2);
    pageControl->setCurrentPage(0);
    pageControl->setBackgroundColor(kit::Color::whiteColor());
    pageControl->setPageIndicatorTintColor(Tools::getColor("c8ccd4"));
    pageControl->setCurrentPageIndicatorTintColor(Tools::getColor("556fb5"));
    // Taps on the dots are ignored, so the page control cannot change the page on its own.
    pageControl->setUserInteractionEnabled(false);

    // The paged area first: it does not clip, so the tabs stay above its second page.
    root->addSubview(nibScrollView);
    root->addSubview(couponButton);
    root->addSubview(groupbuyButton);
    root->addSubview(slidLabel);
    root->addSubview(pageControl);
}

void TwoTabLayout::chooseTab(int tab, kit::Animated scroll) const {
    const kit::Rect underline = tab == 0 ? kFirstUnderline : kSecondUnderline;
    // The lambda captures its own shared_ptr, so the label stays alive for the whole animation.
    auto label = slidLabel;
    kit::View::animate(kUnderlineDuration, [label, underline] { label->setFrame(underline); });
    // Any tab other than 0 goes to page 1 at x 320.
    nibScrollView->setContentOffset({tab == 0 ? 0 : kPageWidth, 0}, scroll);
    pageControl->setCurrentPage(tab);
}

int TwoTabLayout::shownTab() const {
    // For example, offset 319 reads as tab 0 and offset 320 as tab 1.
    return nibScrollView->contentOffset().x >= kPageWidth ? 1 : 0;
}

kit::Rect TwoTabLayout::pageFrame(int tab) const {
    const double height = nibScrollView->bounds().height();
    // In content coordinates, with the paged area's full height.
    return {tab == 0 ? 0 : kPageWidth, 0, kPageWidth, height};
}
