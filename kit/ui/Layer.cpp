/*
 * Keeps each layer's model state, its place in the layer tree, its media timing and its attached
 * animations, and counts every change that may alter the screen for the whole process. readKeyPath
 * and writeKeyPath map key paths onto LayerState fields, and presentationState uses them to lay
 * each animation's value over a copy of the model. addAnimation stores a clone in an Entry, and
 * scheduleCheck posts a delayed end check on the run loop. checkAnimation confirms the end against
 * the layer's local time and reports it through tellStopped, which runs delegates and completions
 * on a later run-loop turn. A change of timing or of the tree reschedules the checks at and below
 * the changed layer.
 */
#include "kit/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "kit/core/Clock.h"
#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"

namespace kit {

// One added animation. `generation` tells a pending end check apart from a later one, after a
// change of timing asked for a new estimate of the end.
struct Layer::Entry {
    std::string key;
    std::shared_ptr<Animation> animation;
    // Unique within the layer (taken from nextAnimationId_), so a delayed check can find its entry
    // by id even after other entries were erased.
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    // Set once the end check finds the animation over. A stopped entry stays attached only when it
    // is not removed on completion, no longer counts as unfinished and gets no second stop notice.
    bool stopped = false;
};

namespace {

// End checks may come a hair early when the estimate is rounded to the clock's nanoseconds.
constexpr double kTimeTolerance = 1e-6;

template <typename T>
const T* valueAs(const AnimationValue& value) {
    // Null when the value holds another alternative; writeKeyPath relies on this to refuse values
    // of the wrong type.
    return std::get_if<T>(&value);
}

// Only ever grows; readers compare it with an earlier reading.
std::uint64_t gDisplayChanges = 0;
// Raised once per added entry and lowered once when that entry stops, is removed unstopped, or its
// layer is destroyed; the stopped flag keeps it from being lowered twice.
std::size_t gUnfinishedAnimations = 0;

}  // namespace

std::uint64_t displayChangeCount() { return gDisplayChanges; }

std::size_t unfinishedAnimationCount() { return gUnfinishedAnimations; }

void noteDisplayChange() { ++gDisplayChanges; }

Rect LayerState::frame() const {
    // The bounds around the anchor point, which sits at the origin here.
    const Rect local(-bounds.width() * anchorPoint.x, -bounds.height() * anchorPoint.y,
                     bounds.width(), bounds.height());
    // Example: bounds 100 by 50 with a centred anchor give local (-50, -25, 100, 50); at position
    // (200, 100) the frame is (150, 75, 100, 50).
    if (transform.isIdentity()) return local.offsetBy(position.x, position.y);
    // The transform turns the bounds around the anchor point.
    return transform.applyToRect(local).offsetBy(position.x, position.y);
}

std::optional<AnimationValue> readKeyPath(const LayerState& s, std::string_view key) {
    if (key == "position") return s.position;
    if (key == "position.x") return s.position.x;
    if (key == "position.y") return s.position.y;
    if (key == "bounds") return s.bounds;
    if (key == "bounds.size") return s.bounds.size;
    if (key == "bounds.origin") return s.bounds.origin;
    if (key == "anchorPoint") return s.anchorPoint;
    if (key == "opacity") return s.opacity;
    if (key == "zPosition") return s.zPosition;
    if (key == "transform") return s.transform;
    // Both rotation keys read the same angle taken from the transform.
    if (key == "transform.rotation" || key == "transform.rotation.z")
        return s.transform.rotationAngle();
    // The averaged scale: factors of 2 and 4 read as 3.
    if (key == "transform.scale") return (s.transform.scaleX() + s.transform.scaleY()) / 2;
    if (key == "transform.scale.x") return s.transform.scaleX();
    if (key == "transform.scale.y") return s.transform.scaleY();
    if (key == "transform.translation.x") return s.transform.tx;
    if (key == "transform.translation.y") return s.transform.ty;
    if (key == "backgroundColor") return s.backgroundColor;
    if (key == "borderColor") return s.borderColor;
    if (key == "borderWidth") return s.borderWidth;
    if (key == "cornerRadius") return s.cornerRadius;
    if (key == "shadowColor") return s.shadowColor;
    if (key == "shadowOpacity") return s.shadowOpacity;
    if (key == "shadowRadius") return s.shadowRadius;
    if (key == "shadowOffset") return s.shadowOffset;
    if (key == "fillColor") return s.fillColor;
    if (key == "strokeColor") return s.strokeColor;
    if (key == "lineWidth") return s.lineWidth;
    if (key == "strokeStart") return s.strokeStart;
    if (key == "strokeEnd") return s.strokeEnd;
    // Unknown key paths answer nothing, and presentationState then skips the animation.
    return std::nullopt;
}

bool writeKeyPath(LayerState& s, std::string_view key, const AnimationValue& value) {
    // At most one of these is non-null, matching the alternative the value holds.
    const double* number = valueAs<double>(value);
    const Point* point = valueAs<Point>(value);
    const Color* color = valueAs<Color>(value);
    auto setNumber = [&](double& field) {
        if (!number) return false;
        field = *number;
        return true;
    };
    auto setColor = [&](Color& field) {
        if (!color) return false;
        field = *color;
        return true;
    };
    Transform& t = s.transform;
    // Writes to a rotation or scale sub-key rebuild the transform from scale and angle components,
    // keeping its translation.
    auto recompose = [&](double sx, double sy, double angle) {
        t = Transform::fromComponents(sx, sy, angle, t.tx, t.ty);
        return true;
    };
    if (key == "position") {
        if (!point) return false;
        s.position = *point;
        return true;
    }
    if (key == "position.x") return setNumber(s.position.x);
    if (key == "position.y") return setNumber(s.position.y);
    if (key == "bounds") {
        const Rect* rect = valueAs<Rect>(value);
        if (!rect) return false;
        s.bounds = *rect;
        return true;
    }
    if (key == "bounds.size") {
        const Size* size = valueAs<Size>(value);
        if (!size) return false;
        s.bounds.size = *size;
        return true;
    }
    if (key == "bounds.origin") {
        if (!point) return false;
        s.bounds.origin = *point;
        return true;
    }
    if (key == "anchorPoint") {
        if (!point) return false;
        s.anchorPoint = *point;
        return true;
    }
    if (key == "opacity") return setNumber(s.opacity);
    if (key == "zPosition") return setNumber(s.zPosition);
    if (key == "transform") {
        const Transform* transform = valueAs<Transform>(value);
        if (!transform) return false;
        t = *transform;
        return true;
    }
    if (key == "transform.rotation" || key == "transform.rotation.z") {
        // The && stops before recompose when the value is not a number, so the transform is left
        // as it was and false is answered.
        return number && recompose(t.scaleX(), t.scaleY(), *number);
    }
    // Setting transform.scale gives both axes the same factor.
    if (key == "transform.scale") return number && recompose(*number, *number, t.rotationAngle());
    if (key == "transform.scale.x")
        return number && recompose(*number, t.scaleY(), t.rotationAngle());
    if (key == "transform.scale.y")
        return number && recompose(t.scaleX(), *number, t.rotationAngle());
    if (key == "transform.translation.x") return setNumber(t.tx);
    if (key == "transform.translation.y") return setNumber(t.ty);
    if (key == "backgroundColor") return setColor(s.backgroundColor);
    if (key == "borderColor") return setColor(s.borderColor);
    if (key == "borderWidth") return setNumber(s.borderWidth);
    if (key == "cornerRadius") return setNumber(s.cornerRadius);
    if (key == "shadowColor") return setColor(s.shadowColor);
    if (key == "shadowOpacity") return setNumber(s.shadowOpacity);
    if (key == "shadowRadius") return setNumber(s.shadowRadius);
    if (key == "shadowOffset") {
        const Size* size = valueAs<Size>(value);
        if (!size) return false;
        s.shadowOffset = *size;
        return true;
    }
    if (key == "fillColor") return setColor(s.fillColor);
    if (key == "strokeColor") return setColor(s.strokeColor);
    if (key == "lineWidth") return setNumber(s.lineWidth);
    if (key == "strokeStart") return setNumber(s.strokeStart);
    if (key == "strokeEnd") return setNumber(s.strokeEnd);
    return false;
}

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

std::shared_ptr<ShapeLayer> ShapeLayer::create() { return std::make_shared<ShapeLayer>(); }

// Shifts the point from bounds space to anchor-relative space, applies the transform there, then
// adds the position. Example: bounds (0, 0, 100, 50), centred anchor, position (200, 100) and the
// identity turn (0, 0) into (-50, -25), then (150, 75).
Point Layer::convertToSuperlayer(Point p) const {
    const Rect& b = state_.bounds;
    const Point v{p.x - b.x() - state_.anchorPoint.x * b.width(),
                  p.y - b.y() - state_.anchorPoint.y * b.height()};
    const Point moved = state_.transform.apply(v);
    return {state_.position.x + moved.x, state_.position.y + moved.y};
}

Point Layer::convertFromSuperlayer(Point p) const {
    const Rect& b = state_.bounds;
    // The reverse of convertToSuperlayer: undo the position, then the transform, then the anchor
    // shift.
    const Point v =
        state_.transform.inverted().apply({p.x - state_.position.x, p.y - state_.position.y});
    return {v.x + b.x() + state_.anchorPoint.x * b.width(),
            v.y + b.y() + state_.anchorPoint.y * b.height()};
}

Layer::Layer() = default;

Layer::~Layer() {
    // Sublayers held elsewhere outlive this layer; clearing their reference makes superlayer()
    // answer null for them at once.
    for (auto& sublayer : sublayers_) sublayer->superlayer_.reset();
    // Unfinished animations leave the count here without any stop notice being posted.
    for (const auto& entry : animations_) {
        if (!entry->stopped) --gUnfinishedAnimations;
    }
}

void Layer::setFrame(const Rect& frame) {
    // As on the phone, the frame is applied as if the transform were the identity.
    const Size size{std::abs(frame.width()), std::abs(frame.height())};
    assign(state_.bounds.size, size);
    assign(state_.position, Point{frame.minX() + state_.anchorPoint.x * size.width,
                                  frame.minY() + state_.anchorPoint.y * size.height});
}

void Layer::setBounds(const Rect& bounds) { assign(state_.bounds, bounds); }

void Layer::setOpacity(double opacity) {
    // A non-finite opacity becomes 1; others are clamped, so 1.5 is stored as 1 and -0.2 as 0.
    assign(state_.opacity, std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0);
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    // A layer cannot mask itself; the call then changes nothing.
    if (mask.get() == this) return;
    // A mask lives outside the tree, so it leaves any superlayer it had.
    if (mask) mask->removeFromSuperlayer();
    mask_ = std::move(mask);
    // Counted even when the same mask is set again.
    noteDisplayChange();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer) return;
    // npos is clamped to the list's size in attach, which appends.
    attach(std::move(layer), std::string::npos);
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer) return;
    attach(std::move(layer), index);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
    if (!layer) return;
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == sibling; });
    // A sibling that is not a sublayer puts the layer at the bottom, index 0.
    std::size_t index =
        it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin());
    // Removing the layer first may shift the sibling down by one.
    if (layer->superlayer().get() == this) {
        auto own = std::find(sublayers_.begin(), sublayers_.end(), layer);
        // Example: in [A, L, B], putting L below B finds B at 2. L at 1 lies before it, so the
        // index becomes 1, and after L's removal [A, B] takes it back as [A, L, B].
        if (own != sublayers_.end() && own < it) --index;
    }
    attach(std::move(layer), index);
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
    if (!layer) return;
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == sibling; });
    // A sibling that is not found puts the layer on top.
    std::size_t index = it == sublayers_.end()
                            ? sublayers_.size()
                            : static_cast<std::size_t>(it - sublayers_.begin()) + 1;
    if (layer->superlayer().get() == this) {
        auto own = std::find(sublayers_.begin(), sublayers_.end(), layer);
        if (own != sublayers_.end() && own < it) --index;
    }
    attach(std::move(layer), index);
}

void Layer::attach(std::shared_ptr<Layer> layer, std::size_t index) {
    // Walks from this layer up to the root; finding the new layer on the way, this one included,
    // would make a cycle.
    for (const Layer* up = this; up; up = up->superlayer_.lock().get()) {
        if (up == layer.get()) {
            kit::log("Layer: a layer cannot become a sublayer of itself or of its own sublayer");
            return;
        }
    }
    // The layer leaves its old superlayer first, which may be this one, so the index is clamped
    // only afterwards, against the shortened list.
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = weak_from_this();
    // Its local time now derives from this layer's, so its pending end checks and those below it
    // are estimated again.
    layer->timingChanged();
    noteDisplayChange();
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    if (!parent) return;
    // Keeps this layer alive while it is taken out of the parent's list.
    auto self = shared_from_this();
    auto& list = parent->sublayers_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superlayer_.reset();
    // As a root, its time is now the media time, so its end checks are estimated again.
    timingChanged();
    noteDisplayChange();
}

void Layer::setBeginTime(double time) {
    beginTime_ = time;
    // Rescheduling reaches this layer's animations and every sublayer's, since all their local
    // times follow from this one.
    timingChanged();
    noteDisplayChange();
}

void Layer::setSpeed(double speed) {
    speed_ = speed;
    timingChanged();
    noteDisplayChange();
}

void Layer::setTimeOffset(double offset) {
    timeOffset_ = offset;
    timingChanged();
    noteDisplayChange();
}

// The run loop's clock, read as seconds since its epoch.
double Layer::currentMediaTime() { return toSeconds(RunLoop::now().time_since_epoch()); }

double Layer::convertTime(double mediaTime) const {
    auto parent = superlayer_.lock();
    const double parentTime = parent ? parent->convertTime(mediaTime) : mediaTime;
    // Recurses up to the root. Example: the parent at 10, beginTime 4, speed 2 and timeOffset 1
    // give (10 - 4) * 2 + 1 = 13.
    return (parentTime - beginTime_) * speed_ + timeOffset_;
}

std::optional<double> Layer::mediaTimeForLocalTime(double local) const {
    // A zero or non-finite speed at any level means no media time reaches that local time, so the
    // answer is empty.
    if (speed_ == 0 || !std::isfinite(speed_)) return std::nullopt;
    // Inverts convertTime one level: local 13 with the numbers above gives (13 - 1) / 2 + 4 = 10,
    // which the parent then inverts in turn.
    const double parentTime = (local - timeOffset_) / speed_ + beginTime_;
    auto parent = superlayer_.lock();
    return parent ? parent->mediaTimeForLocalTime(parentTime) : std::optional<double>(parentTime);
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
    auto copy = animation.clone();
    // A begin time of 0 means now: the clone starts at the layer's current local time.
    if (copy->beginTime == 0) copy->beginTime = localTime();
    // Removing first reports the replaced animation as stopped and unfinished before the new one
    // starts.
    if (!key.empty()) removeAnimation(key);
    auto entry = std::make_shared<Entry>();
    entry->key = key;
    entry->animation = std::move(copy);
    entry->id = nextAnimationId_++;
    animations_.push_back(entry);
    ++gUnfinishedAnimations;
    noteDisplayChange();
    // The start is told synchronously, unlike the stop.
    if (auto delegate = entry->animation->delegate.lock())
        delegate->animationDidStart(*entry->animation);
    scheduleCheck(*entry);
}

void Layer::tellStopped(const std::shared_ptr<Animation>& animation, bool finished) {
    // The platform tells of a stop from the run loop, never from inside the call that caused it.
    RunLoop::post([animation, finished] {
        if (auto delegate = animation->delegate.lock())
            delegate->animationDidStop_finished(*animation, finished);
        if (animation->completion) animation->completion(finished);
    });
}

void Layer::removeAnimation(std::string_view key) {
    // Animations added under an empty key cannot be removed this way; removeAllAnimations reaches
    // them.
    if (key.empty()) return;
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](const auto& e) { return e->key == key; });
    // addAnimation keeps keys unique, so the first match is the only one.
    if (it == animations_.end()) return;
    auto entry = *it;
    animations_.erase(it);
    noteDisplayChange();
    // An entry that already stopped was uncounted and reported at its end, so it is only detached.
    if (!entry->stopped) {
        --gUnfinishedAnimations;
        tellStopped(entry->animation, false);
    }
}

void Layer::removeAllAnimations() {
    // Moved out before any notice is posted; clear makes the moved-from vector certainly empty.
    auto entries = std::move(animations_);
    animations_.clear();
    if (!entries.empty()) noteDisplayChange();
    for (auto& entry : entries) {
        if (entry->stopped) continue;
        --gUnfinishedAnimations;
        tellStopped(entry->animation, false);
    }
}

std::shared_ptr<const Animation> Layer::animation(std::string_view key) const {
    if (key.empty()) return nullptr;
    for (const auto& entry : animations_) {
        // Answers the stored clone, which may have ended and stayed attached.
        if (entry->key == key) return entry->animation;
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_) {
        if (!entry->key.empty()) keys.push_back(entry->key);
    }
    return keys;
}

bool Layer::hasAnimationsInFlight() const {
    bool running = false;
    for (const auto& entry : animations_) {
        // An animation with speed 0 lets no time pass for itself, so it is not counted.
        if (!entry->stopped && entry->animation->speed != 0) running = true;
    }
    if (!running) return false;
    // A layer with speed 0 anywhere on the way to the root freezes every time below it.
    for (const Layer* layer = this; layer; layer = layer->superlayer_.lock().get()) {
        if (layer->speed_ == 0) return false;
    }
    return true;
}

LayerState Layer::presentationState() const {
    LayerState state = state_;
    if (animations_.empty()) return state;
    // One local time for all animations, so they agree on the instant.
    const double time = localTime();
    for (const auto& entry : animations_) {
        const Animation& animation = *entry->animation;
        // Skips animations whose key path the state cannot read.
        auto current = readKeyPath(state, animation.keyPath());
        if (!current) continue;
        // Each animation is given the model value, not what an earlier animation wrote; a later
        // animation on the same key path writes over the earlier one's value.
        auto modelValue = readKeyPath(state_, animation.keyPath());
        // An animation that answers no value at this time leaves the property as it is.
        if (auto value = animation.valueAt(time, *modelValue))
            writeKeyPath(state, animation.keyPath(), *value);
    }
    return state;
}

std::optional<AnimationValue> Layer::presentationValue(std::string_view keyPath) const {
    return readKeyPath(presentationState(), keyPath);
}

void Layer::timingChanged() {
    for (auto& entry : animations_) {
        // Rescheduling bumps each entry's generation, so checks posted under the old timing are
        // ignored.
        if (!entry->stopped) scheduleCheck(*entry);
    }
    for (auto& sublayer : sublayers_) sublayer->timingChanged();
}

void Layer::scheduleCheck(Entry& entry) {
    // Bumped before any early return, so an earlier pending check goes stale even when no new one
    // is posted.
    ++entry.generation;
    const Animation& animation = *entry.animation;
    const double active = animation.activeDuration();
    // No check is posted for an endless animation, or for one whose speed is zero, negative or
    // NaN.
    if (!std::isfinite(active) || !(animation.speed > 0)) return;
    // The layer time at which the animation's own time reaches its end.
    const double localEnd = animation.beginTime + (active - animation.timeOffset) / animation.speed;
    auto mediaEnd = mediaTimeForLocalTime(localEnd);
    if (!mediaEnd) return;  // paused somewhere above: a change of timing schedules anew
    const double now = currentMediaTime();
    const bool endedAlready = localTime() >= localEnd - kTimeTolerance;
    if (!endedAlready && *mediaEnd <= now) return;  // time runs away from the end (negative speed)
    // An animation that already ended is checked on a later run-loop turn, not here.
    const double delay = endedAlready ? 0 : *mediaEnd - now;
    RunLoop::postAfter(delay,
                       [weak = weak_from_this(), id = entry.id, generation = entry.generation] {
                           if (auto self = weak.lock()) self->checkAnimation(id, generation);
                       });
}

void Layer::checkAnimation(std::uint64_t id, std::uint64_t generation) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](const auto& e) { return e->id == id; });
    if (it == animations_.end()) return;
    auto entry = *it;
    // A stale generation means a newer check was posted; a stopped entry was already handled.
    if (entry->generation != generation || entry->stopped) return;
    const Animation& animation = *entry->animation;
    const double localEnd =
        animation.beginTime + (animation.activeDuration() - animation.timeOffset) / animation.speed;
    // A check that comes before the end schedules a fresh one instead of stopping the animation.
    if (localTime() < localEnd - kTimeTolerance) {
        scheduleCheck(*entry);
        return;
    }
    // Marked and uncounted before the erase; the local shared pointer keeps the entry alive for
    // the notice.
    entry->stopped = true;
    --gUnfinishedAnimations;
    // An entry kept here stays stopped and presentationState still applies it.
    if (animation.removedOnCompletion) animations_.erase(it);
    // The last frame of an animation may differ from what it leaves (its fill mode).
    noteDisplayChange();
    tellStopped(entry->animation, true);
}

}  // namespace kit
