#pragma once
// A scroll view: a window onto content larger than itself. The content offset is the bounds'
// origin, so subviews placed in content coordinates move with it. A scroll view clips its
// content to its bounds (clipsToBounds is on), as on the phone.
//
// Offsets set in code are kept as given (no clamping), as on the phone; an animated change takes
// the new offset at once and tells scrollViewDidEndScrollingAnimation 0.3 s later on the run
// loop's clock. A drag (Interaction::drag, or beginDragging / dragTo / endDragging) only works
// with scrolling enabled; it follows the finger (beyond the edges only when the view bounces) and
// on release settles inside the content, on the nearest page when paging is on, telling the
// delegate of every step: will-begin-dragging, did-scroll, did-end-dragging, and, when it still
// has to move, will-begin-decelerating, did-scroll and did-end-decelerating.
#include <memory>

#include "kit/ui/View.h"

namespace kit {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool willDecelerate) {
        (void)willDecelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
public:
    static constexpr double kScrollAnimationDuration = 0.3;

    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, Animated animated = Animated::No);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }

    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalIndicator_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVerticalIndicator_ = shows; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }

    std::weak_ptr<ScrollViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // The nearest offset that shows only content (insets included).
    Point clampedOffset(Point offset) const;
    // The offset a release at `offset` settles at: clamped, and on a page when paging.
    Point restingOffset(Point offset) const;
    // Scrolls just enough that `rect` (content coordinates) is in view.
    void scrollRectToVisible(const Rect& rect, Animated animated);

    // A drag by a finger, step by step. Each answers false (and does nothing) when scrolling is off
    // or no drag is under way.
    bool beginDragging();
    bool dragTo(Point offset);
    bool endDragging();

protected:
    // Told after every change of the offset, before the delegate.
    virtual void didScroll() {}

private:
    void applyOffset(Point offset);

    Size contentSize_;
    EdgeInsets contentInset_;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool showsHorizontalIndicator_ = true;
    bool showsVerticalIndicator_ = true;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace kit
