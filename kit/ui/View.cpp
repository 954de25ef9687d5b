/*
 * Keeps a tree of views over a tree of layers: attach and detachFromSuperview edit the subview
 * list, the layer list and the raw superview pointer together, and each insert and remove goes
 * through them before the window-change walk. Size changes from setFrame and setBounds reach
 * resizeSubviews, which autoresizes children, marks layout and calls the size hook. Point
 * conversion walks superview pointers through each layer's superlayer conversion. One first
 * responder is shared by all views through a weak pointer, and touches pass up one superview at a
 * time.
 */
#include "kit/ui/View.h"

#include <algorithm>
#include <cmath>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

// Held weakly, so this file never keeps the first responder alive.
std::weak_ptr<View> gFirstResponder;

// New (offset, length) of one axis of a subview when its superview's length changes by `delta`.
void resizeAxis(double& origin, double& length, double superLength, double delta, bool flexibleLow,
                bool flexibleSize, bool flexibleHigh) {
    // The axis splits into low margin, size and high margin summing to superLength, and delta is
    // shared among the flexible parts by their clamped lengths. Example: superLength 100, origin
    // 10, length 30, width and high margin flexible, delta 20: high 60, sum 90, size gains about
    // 6.67 and high 13.33, origin stays 10.
    double low = origin, size = length, high = superLength - origin - length;
    double* parts[] = {&low, &size, &high};
    const bool flexible[] = {flexibleLow, flexibleSize, flexibleHigh};
    double sum = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (flexible[i]) {
            sum += std::max(0.0, *parts[i]);
            ++count;
        }
    }
    // With nothing flexible the frame is left alone, so the far margin absorbs the whole change.
    if (count == 0) return;
    // When all flexible parts are zero or negative, sum is 0 and each gets delta / count.
    for (int i = 0; i < 3; ++i) {
        if (!flexible[i]) continue;
        *parts[i] += sum > 0 ? delta * std::max(0.0, *parts[i]) / sum : delta / count;
    }
    origin = low;
    // A shrinking superview can drive the size negative; it is clamped to zero while the origin is
    // kept.
    length = std::max(0.0, size);
}

}  // namespace

Rect contentRect(ContentMode mode, const Rect& b, Size image) {
    // Aspect fit takes the smaller ratio so the whole image fits, aspect fill the larger so it
    // covers: bounds 200x100 with a 50x50 image fit at scale 2 to 100x100 at (50, 0), fill at
    // scale 4 to 200x200 at (0, -50).
    if (image.width <= 0 || image.height <= 0) return b;
    const double w = image.width, h = image.height;
    auto centred = [&](double cw, double ch) {
        return Rect(b.midX() - cw / 2, b.midY() - ch / 2, cw, ch);
    };
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return b;
        case ContentMode::ScaleAspectFit: {
            const double s = std::min(b.width() / w, b.height() / h);
            return centred(w * s, h * s);
        }
        case ContentMode::ScaleAspectFill: {
            const double s = std::max(b.width() / w, b.height() / h);
            return centred(w * s, h * s);
        }
        // The remaining modes keep the image's own size, pinned to the centre, an edge or a
        // corner, and may overflow the bounds.
        case ContentMode::Center:
            return centred(w, h);
        case ContentMode::Top:
            return {b.midX() - w / 2, b.minY(), w, h};
        case ContentMode::Bottom:
            return {b.midX() - w / 2, b.maxY() - h, w, h};
        case ContentMode::Left:
            return {b.minX(), b.midY() - h / 2, w, h};
        case ContentMode::Right:
            return {b.maxX() - w, b.midY() - h / 2, w, h};
        case ContentMode::TopLeft:
            return {b.minX(), b.minY(), w, h};
        case ContentMode::TopRight:
            return {b.maxX() - w, b.minY(), w, h};
        case ContentMode::BottomLeft:
            return {b.minX(), b.maxY() - h, w, h};
        case ContentMode::BottomRight:
            return {b.maxX() - w, b.maxY() - h, w, h};
    }
    // Reached only for a value outside the listed enumerators.
    return b;
}

// nullptr names the root view, whose coordinates the touch location is in.
Point Touch::locationIn(const View& view) const { return view.convertPointFrom(location, nullptr); }

View::View(const Rect& frame) : View(frame, Layer::create()) {}

View::View(const Rect& frame, std::shared_ptr<Layer> layer) : layer_(std::move(layer)) {
    layer_->view_ = this;
    layer_->setFrame(frame);
}

// Clears each raw back pointer into this view, since the layer, recognisers and subviews may be
// held elsewhere after it goes.
View::~View() {
    layer_->view_ = nullptr;
    for (auto& recognizer : recognizers_) recognizer->view_ = nullptr;
    for (auto& subview : subviews_) subview->superview_ = nullptr;
}

// Only a size change autoresizes; a move keeps the size and does nothing more. The old size is
// read first because resizeSubviews computes its deltas from it.
void View::setFrame(const Rect& frame) {
    const Size old = bounds().size;
    layer_->setFrame(frame);
    if (bounds().size != old) resizeSubviews(old);
}

void View::setBounds(const Rect& bounds) {
    const Size old = this->bounds().size;
    layer_->setBounds(bounds);
    if (this->bounds().size != old) resizeSubviews(old);
}

// Subviews are resized through their own setFrame, so a subview whose size changes autoresizes its
// own subviews in turn. Layout is marked and the hook called even when autoresizing is off.
void View::resizeSubviews(Size old) {
    const Size now = bounds().size;
    if (autoresizesSubviews_) {
        for (auto& subview : subviews_) {
            const AutoresizingMask mask = subview->autoresizingMask_;
            if (mask == AutoresizingMask::None) continue;
            Rect f = subview->frame();
            double x = f.x(), w = f.width(), y = f.y(), h = f.height();
            // Each axis measures margins against the old superview length, before the change.
            resizeAxis(x, w, old.width, now.width - old.width,
                       contains(mask, AutoresizingMask::FlexibleLeftMargin),
                       contains(mask, AutoresizingMask::FlexibleWidth),
                       contains(mask, AutoresizingMask::FlexibleRightMargin));
            resizeAxis(y, h, old.height, now.height - old.height,
                       contains(mask, AutoresizingMask::FlexibleTopMargin),
                       contains(mask, AutoresizingMask::FlexibleHeight),
                       contains(mask, AutoresizingMask::FlexibleBottomMargin));
            subview->setFrame({x, y, w, h});
        }
    }
    setNeedsLayout();
    // Only Redraw content is invalidated by a size change.
    if (contentMode_ == ContentMode::Redraw) setNeedsDisplay();
    boundsSizeChanged(old);
}

void View::setBackgroundColor(Color color) { layer_->setBackgroundColor(color); }

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

void View::addSubview(std::shared_ptr<View> view) {
    if (!view) return;
    // attach clamps npos to the end, so the view is appended.
    attach(std::move(view), std::string::npos);
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
    // An index counts among the subviews other than the one inserted.
    attach(std::move(view), index);
}

// Positions count among the subviews other than the view inserted, since attach removes it first;
// a sibling not found puts it on top. Example: [A, V, B] inserting V above B gives others [A, B],
// index 2, then [A, B, V].
void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    if (!view) return;
    std::vector<View*> others;
    for (auto& s : subviews_)
        if (s != view) others.push_back(s.get());
    auto it = std::find(others.begin(), others.end(), sibling);
    attach(std::move(view),
           it == others.end() ? others.size() : static_cast<std::size_t>(it - others.begin()) + 1);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    if (!view) return;
    std::vector<View*> others;
    for (auto& s : subviews_)
        if (s != view) others.push_back(s.get());
    auto it = std::find(others.begin(), others.end(), sibling);
    // A missing sibling puts the view at the back, index 0.
    attach(std::move(view), it == others.end() ? 0 : static_cast<std::size_t>(it - others.begin()));
}

void View::attach(std::shared_ptr<View> view, std::size_t index) {
    // If the added view is this view or one of its ancestors, attaching would make a cycle of
    // shared ownership and endless superview walks.
    for (const View* up = this; up; up = up->superview_) {
        if (up == view.get()) {
            kit::log("View: a view cannot become a subview of itself or of its own subview");
            return;
        }
    }
    // Read before detaching so notifyWindowChanged can compare the old window with the new.
    Window* before = view->window();
    // Removing first keeps a view already here from appearing twice and makes the index count
    // without it.
    view->detachFromSuperview();
    index = std::min(index, subviews_.size());
    // The layer goes just below the layer of the subview it is inserted before, so that layers
    // added directly keep their places among the subviews' layers.
    if (index < subviews_.size()) {
        layer_->insertSublayerBelow(view->layer_, subviews_[index]->layer_.get());
    } else {
        layer_->addSublayer(view->layer_);
    }
    // Inserted only after the layer step, which reads subviews_[index] as the old occupant.
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    setNeedsLayout();
    // The hooks run once the tree is consistent, so they may inspect superview and window.
    view->didMoveToSuperview();
    view->notifyWindowChanged(before);
}

// Calls no hooks; attach and removeFromSuperview call them once the move is complete, so a move
// between superviews reports once.
void View::detachFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // self is both the value erased and a guard keeping this view alive while its superview's list
    // drops it.
    auto self = shared_from_this();
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    parent->setNeedsLayout();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    auto self = shared_from_this();  // the superview may hold the last reference
    Window* before = window();
    detachFromSuperview();
    // Runs with the superview already null.
    didMoveToSuperview();
    notifyWindowChanged(before);
}

void View::notifyWindowChanged(Window* before) {
    // Moves within one window send no didMoveToWindow.
    if (window() == before) return;
    // A first responder that leaves its window gives up the keyboard, as on the phone.
    if (before && !window()) {
        // Forced, so a responder that would refuse still resigns.
        if (auto responder = firstResponder(); responder && responder->isDescendantOf(this))
            responder->resign(true);
    }
    // An explicit stack visits this view and every descendant in pre-order, children pushed in
    // reverse so they come out in subview order; shared pointers keep each alive if a hook removes
    // it.
    std::vector<std::shared_ptr<View>> stack{shared_from_this()};
    while (!stack.empty()) {
        auto view = stack.back();
        stack.pop_back();
        view->didMoveToWindow();
        for (auto it = view->subviews_.rbegin(); it != view->subviews_.rend(); ++it)
            stack.push_back(*it);
    }
}

// Reorders both lists; an unknown view is ignored. The layer is added with addSublayer rather than
// placed relative to a sibling's layer as attach does.
void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto subview = *it;
    subviews_.erase(it);
    subviews_.push_back(subview);
    layer_->addSublayer(subview->layer_);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto subview = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), subview);
    // The layer goes to sublayer index 0, not next to a sibling's layer.
    layer_->insertSublayer(subview->layer_, 0);
}

std::shared_ptr<View> View::superview() const {
    // Locking the weak self gives nullptr when the superview is not owned by a shared_ptr.
    return superview_ ? superview_->weak_from_this().lock() : nullptr;
}

bool View::isDescendantOf(const View* view) const {
    // A view counts as its own descendant.
    for (const View* up = this; up; up = up->superview_) {
        if (up == view) return true;
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Pre-order; the first match wins when tags repeat, and tag 0 matches every untagged view,
    // this one first.
    if (tag_ == tag) return shared_from_this();
    for (auto& subview : subviews_) {
        if (auto found = subview->viewWithTag(tag)) return found;
    }
    return nullptr;
}

std::shared_ptr<View> View::rootView() {
    View* view = this;
    while (view->superview_) view = view->superview_;
    // shared_from_this throws std::bad_weak_ptr if the root is not owned by a shared_ptr.
    return view->shared_from_this();
}

Window* View::window() const {
    const View* view = this;
    while (view->superview_) view = view->superview_;
    // A tree whose root is not a Window has no window.
    return dynamic_cast<Window*>(const_cast<View*>(view));
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before layoutSubviews so a setNeedsLayout made inside it marks the view for the
        // next pass instead of being lost.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Layout may add or remove subviews: walk a copy.
    auto subviews = subviews_;
    for (auto& subview : subviews) subview->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
    const Size size = sizeThatFits(bounds().size);
    const Rect f = frame();
    // Keeps the origin; the new size goes through setFrame and may autoresize subviews.
    setFrame({f.x(), f.y(), size.width, size.height});
}

std::shared_ptr<View> View::hitTest(Point point) {
    // A hidden, non-interactive or nearly transparent view (alpha below 0.01) hides its whole
    // subtree from touches; a subview outside these bounds cannot be hit.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    if (!pointInside(point)) return nullptr;
    auto subviews = subviews_;
    // From the end of the list, front-most first, each subview getting the point in its own
    // coordinates.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto hit = (*it)->hitTest((*it)->layer_->convertFromSuperlayer(point))) return hit;
    }
    return shared_from_this();
}

bool View::pointInside(Point point) const { return bounds().contains(point); }

Point View::convertPointTo(Point point, const View* other) const {
    // Climbs toward the root converting into each superview; if `other` is an ancestor it stops
    // there, otherwise it reaches the root and converts down into `other`.
    for (const View* view = this; view; view = view->superview_) {
        if (view == other) return point;
        if (!view->superview_) break;
        point = view->layer_->convertToSuperlayer(point);
    }
    if (!other) return point;
    return other->convertPointFrom(point, nullptr);
}

Point View::convertPointFrom(Point point, const View* other) const {
    // Brings the point to root coordinates, then converts down from the outermost ancestor; the
    // root is left out since its coordinates are the root coordinates.
    if (other) point = other->convertPointTo(point, nullptr);
    std::vector<const View*> chain;
    for (const View* view = this; view->superview_; view = view->superview_) chain.push_back(view);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = (*it)->layer_->convertFromSuperlayer(point);
    return point;
}

Rect View::convertRectTo(const Rect& rect, const View* other) const {
    // Converting the four corners and bounding them makes a rotated result an enlarged
    // axis-aligned rectangle.
    const Point corners[] = {convertPointTo({rect.minX(), rect.minY()}, other),
                             convertPointTo({rect.maxX(), rect.minY()}, other),
                             convertPointTo({rect.minX(), rect.maxY()}, other),
                             convertPointTo({rect.maxX(), rect.maxY()}, other)};
    return boundingRect(corners);
}

Rect View::convertRectFrom(const Rect& rect, const View* other) const {
    const Point corners[] = {convertPointFrom({rect.minX(), rect.minY()}, other),
                             convertPointFrom({rect.maxX(), rect.minY()}, other),
                             convertPointFrom({rect.minX(), rect.maxY()}, other),
                             convertPointFrom({rect.maxX(), rect.maxY()}, other)};
    return boundingRect(corners);
}

void View::touchesBegan(const std::vector<Touch>& touches) {
    // Passed up unchanged; locations stay in root coordinates, so each superview sees the same
    // values.
    if (superview_) superview_->touchesBegan(touches);
}

void View::touchesMoved(const std::vector<Touch>& touches) {
    if (superview_) superview_->touchesMoved(touches);
}

void View::touchesEnded(const std::vector<Touch>& touches) {
    if (superview_) superview_->touchesEnded(touches);
}

void View::touchesCancelled(const std::vector<Touch>& touches) {
    if (superview_) superview_->touchesCancelled(touches);
}

void View::addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time: adding it elsewhere removes it from the old view
    // first, and adding it twice here is ignored.
    if (recognizer->view_ && recognizer->view_ != this)
        recognizer->view_->removeGestureRecognizer(recognizer.get());
    if (recognizer->view_ == this) return;
    recognizer->view_ = this;
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const TapGestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

void TapGestureRecognizer::fire() {
    // A disabled recogniser or an empty action does nothing.
    if (enabled_ && action_) action_(*this);
}

bool View::isFirstResponder() const { return gFirstResponder.lock().get() == this; }

std::shared_ptr<View> View::firstResponder() { return gFirstResponder.lock(); }

// This view is asked first, then the current responder; only when both agree is the old one
// cleared and told, then this one set and told. Keyboard visibility is sampled around the switch
// so a single show or hide is posted, only when it changed.
bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    if (isFirstResponder()) return true;
    if (!shouldBecomeFirstResponder()) return false;
    // Keeps this view alive through the hooks.
    auto self = shared_from_this();
    const bool keyboardBefore = Keyboard::isVisible();
    if (auto current = firstResponder()) {
        if (!current->shouldResignFirstResponder()) return false;
        // Cleared before the hook so the old view no longer reports itself as first responder
        // inside it.
        gFirstResponder.reset();
        current->didResignFirstResponder();
    }
    gFirstResponder = self;
    didBecomeFirstResponder();
    if (Keyboard::isVisible() != keyboardBefore) Keyboard::post(!keyboardBefore);
    return true;
}

bool View::resignFirstResponder() { return resign(false); }

bool View::resign(bool force) {
    // A view that is not first responder reports success; force skips only the
    // shouldResignFirstResponder veto.
    if (!isFirstResponder()) return true;
    if (!shouldResignFirstResponder() && !force) return false;
    auto self = shared_from_this();
    const bool keyboardBefore = Keyboard::isVisible();
    gFirstResponder.reset();
    didResignFirstResponder();
    // Resigning can only hide the keyboard, never show it.
    if (keyboardBefore && !Keyboard::isVisible()) Keyboard::post(false);
    return true;
}

bool View::endEditing(bool force) {
    auto responder = firstResponder();
    // Nothing to resign returns true, as does a responder outside this subtree.
    if (!responder || !responder->isDescendantOf(this)) return true;
    return responder->resign(force);
}

void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    // The block runs at once; negative or non-finite durations and delays count as zero, so
    // duration 0.3 with delay -1 waits 0.3. The completion always receives true.
    if (animations) animations();
    if (!completion) return;
    const double wait = (std::isfinite(duration) ? std::max(0.0, duration) : 0) +
                        (std::isfinite(delay) ? std::max(0.0, delay) : 0);
    RunLoop::postAfter(wait, [completion = std::move(completion)] { completion(true); });
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    animate(duration, 0, animations, std::move(completion));
}

}  // namespace kit
