#pragma once
// A view: a rectangle of the screen backed by a Layer, with subviews, touches, layout and
// hit testing, as on the phone. Views are held by std::shared_ptr (make them with
// std::make_shared); a superview holds its subviews, a subview refers to its superview without
// owning it (the reference is cleared when the superview goes), so views may add subviews in
// their constructors. Main thread only.
//
// - Geometry lives in the layer: frame, bounds and centre (the layer's position) in points,
//   y pointing down.
// - Autoresizing: when a view's bounds change size and autoresizesSubviews is on (the default),
//   each subview's frame follows its autoresizing mask at once: the size change is shared among
//   the flexible margins and sizes of each axis in proportion to their current lengths (evenly
//   when those are all zero); with none flexible the far margin takes it.
// - Layout: setNeedsLayout marks a view, layoutIfNeeded runs layoutSubviews for the marked views
//   of a subtree (the renderer and the interaction helpers run it before they look at frames).
// - Drawing: a view that draws itself overrides drawRect, which the renderer calls inside a
//   current graphics context; needsDisplay says that it should be drawn again.
// - Touches arrive through the interaction helpers (Interaction.h) with points in the root
//   view's coordinates; a view that does not handle them passes them to its superview.
// - View::animate: the model values change at once, and the completion runs `duration` (plus the
//   delay) later on the run loop's clock, never inside the call.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Color.h"
#include "kit/core/Flags.h"
#include "kit/core/Geometry.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Transform.h"

namespace kit {

class Window;
class TapGestureRecognizer;

// Whether a change is animated (scroll offsets, navigation, selection).
enum class Animated { No, Yes };

enum class AutoresizingMask : unsigned {
    None = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

template <>
struct IsFlagEnum<AutoresizingMask> : std::true_type {};

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Where an image of `imageSize` is drawn inside `bounds` for a content mode.
Rect contentRect(ContentMode mode, const Rect& bounds, Size imageSize);

class View;

// One finger. `location` is in the coordinates of the root view (the window).
struct Touch {
    Point location;
    int tapCount = 1;
    Point locationIn(const View& view) const;
};

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // Geometry.
    Rect frame() const { return layer_->frame(); }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return layer_->bounds(); }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return layer_->position(); }
    void setCenter(Point center) { layer_->setPosition(center); }
    const Transform& transform() const { return layer_->transform(); }
    void setTransform(const Transform& transform) { layer_->setTransform(transform); }

    // Appearance.
    Color backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(Color color);
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha) { layer_->setOpacity(alpha); }
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden) { layer_->setHidden(hidden); }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }

    // The tree. Adding a view that is elsewhere moves it; adding a view to itself or to one of
    // its own subviews is refused (logged).
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const;
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOf(const View* view) const;
    // This view when its tag matches, else the first match among its subviews, depth first.
    std::shared_ptr<View> viewWithTag(int tag);
    // The topmost ancestor (this view when it has no superview).
    std::shared_ptr<View> rootView();
    // The window the view is in, or nullptr.
    Window* window() const;

    // Tree hooks for subclasses.
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // Layout.
    void setNeedsLayout() {
        if (!needsLayout_) noteDisplayChange();
        needsLayout_ = true;
    }
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size the view would like within `size`; plain views keep their own size.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Drawing.
    virtual void drawRect(const Rect& rect) { (void)rect; }
    void setNeedsDisplay() {
        needsDisplay_ = true;
        noteDisplayChange();
    }
    bool needsDisplay() const { return needsDisplay_; }
    // The renderer calls this once it has drawn the view.
    void markDisplayed() { needsDisplay_ = false; }

    // Hit testing: the deepest visible, touchable view under the point (in this view's
    // coordinates), front-most first; nullptr when the point is outside this view.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;
    // Points and rectangles between this view and `other` (nullptr: the root view).
    Point convertPointTo(Point point, const View* other) const;
    Point convertPointFrom(Point point, const View* other) const;
    Rect convertRectTo(const Rect& rect, const View* other) const;
    Rect convertRectFrom(const Rect& rect, const View* other) const;

    // Touches; the default passes them to the superview.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);

    // Tap recognisers on this view see taps on it and on its subviews.
    void addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer);
    void removeGestureRecognizer(const TapGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const {
        return recognizers_;
    }

    // First responder: at most one view at a time. A view that becomes first responder takes over
    // from the one before (which must agree to resign). Text input views bring up the keyboard
    // (Keyboard.h posts its will-show and will-hide notifications when it comes and goes).
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<View> firstResponder();
    // Makes the first responder inside this view (this view included) resign; `force` resigns
    // even when it would refuse.
    bool endEditing(bool force);

    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion);
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});

protected:
    // For views backed by a special layer (shape layers).
    View(const Rect& frame, std::shared_ptr<Layer> layer);

    // First-responder hooks: asked before the change, told after it.
    virtual bool shouldBecomeFirstResponder() { return true; }
    virtual void didBecomeFirstResponder() {}
    virtual bool shouldResignFirstResponder() { return true; }
    virtual void didResignFirstResponder() {}
    virtual bool needsKeyboard() const { return false; }

    // Called after the bounds changed size (subviews already autoresized).
    virtual void boundsSizeChanged(Size oldSize) { (void)oldSize; }

private:
    friend class Keyboard;
    void attach(std::shared_ptr<View> view, std::size_t index);
    void detachFromSuperview();
    void resizeSubviews(Size oldSize);
    void notifyWindowChanged(Window* before);
    bool resign(bool force);

    std::shared_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    AutoresizingMask autoresizingMask_ = AutoresizingMask::None;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
};

// A tap recogniser: fires its action when a tap ends on its view or inside it. A tap that an
// enabled control (a button, a text field) takes is left to the control.
class TapGestureRecognizer {
public:
    using Action = std::function<void(TapGestureRecognizer&)>;
    explicit TapGestureRecognizer(Action action) : action_(std::move(action)) {}

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // The view it is on, or nullptr.
    View* view() const { return view_; }
    // Runs the action (the interaction helpers call it for a recognised tap).
    void fire();

private:
    friend class View;
    Action action_;
    bool enabled_ = true;
    View* view_ = nullptr;
};

}  // namespace kit
