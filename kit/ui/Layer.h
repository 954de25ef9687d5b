#pragma once
// A layer: the drawn side of a view, or a free-standing layer added under one (shape layers,
// masks). Geometry, appearance, sublayers, media timing and animations, as on the phone.
//
// Geometry: `position` is where `anchorPoint` (a unit fraction of the bounds, centre by default)
// lies in the superlayer; the frame follows from position, anchor point, bounds size and
// transform (the smallest rectangle holding the transformed bounds).
//
// Media timing: the media time is the run loop's clock in seconds (currentMediaTime). Every layer
// turns its parent's time (a root layer: the media time) into its own local time:
//     local = (parent - beginTime) * speed + timeOffset
// so speed 0 with timeOffset t freezes the layer and all below it at t (a pause), and a later
// beginTime shifts it (a resume). Animations run on their layer's local time (see Animation.h).
//
// Layers are held by std::shared_ptr (create()); a superlayer holds its sublayers, a sublayer
// refers to its superlayer weakly. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/Color.h"
#include "kit/core/Geometry.h"
#include "kit/core/Path.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Transform.h"

namespace kit {

class View;

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class FillRule { NonZero, EvenOdd };

// Every animatable property of a layer. The shape fields are used by shape layers only.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    Transform transform;
    double opacity = 1;
    Color backgroundColor = Color::clear();
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};

    Color fillColor = Color::black();
    Color strokeColor = Color::clear();
    double lineWidth = 1;
    double strokeStart = 0;
    double strokeEnd = 1;

    // Frame in the superlayer's coordinates.
    Rect frame() const;
};

// What the screen shows can change only through a change counted here: every layer property
// set to a new value, a change of the layer tree, of a layer's timing or animations, and every
// view marked for display or layout. The desktop window draws again only when the count moved
// or an animation is in flight. One count for the whole process; main thread only.
std::uint64_t displayChangeCount();
void noteDisplayChange();
// How many animations, on all layers, have been added and have not ended or been removed (paused
// ones included): none means nothing on any screen moves by itself.
std::size_t unfinishedAnimationCount();

// Reads and writes a property of the state by key path (see Animation.h for the list). Writing a
// value of the wrong type, or to an unknown key path, changes nothing and answers false.
std::optional<AnimationValue> readKeyPath(const LayerState& state, std::string_view keyPath);
bool writeKeyPath(LayerState& state, std::string_view keyPath, const AnimationValue& value);

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();

    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry.
    Rect frame() const { return state_.frame(); }
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return state_.bounds; }
    void setBounds(const Rect& bounds);
    Point position() const { return state_.position; }
    void setPosition(Point position) { assign(state_.position, position); }
    Point anchorPoint() const { return state_.anchorPoint; }
    void setAnchorPoint(Point anchorPoint) { assign(state_.anchorPoint, anchorPoint); }
    double zPosition() const { return state_.zPosition; }
    void setZPosition(double z) { assign(state_.zPosition, z); }
    const Transform& transform() const { return state_.transform; }
    void setTransform(const Transform& transform) { assign(state_.transform, transform); }

    // Appearance.
    double opacity() const { return state_.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { assign(hidden_, hidden); }
    Color backgroundColor() const { return state_.backgroundColor; }
    void setBackgroundColor(Color color) { assign(state_.backgroundColor, color); }
    double cornerRadius() const { return state_.cornerRadius; }
    void setCornerRadius(double radius) { assign(state_.cornerRadius, radius); }
    double borderWidth() const { return state_.borderWidth; }
    void setBorderWidth(double width) { assign(state_.borderWidth, width); }
    Color borderColor() const { return state_.borderColor; }
    void setBorderColor(Color color) { assign(state_.borderColor, color); }
    Color shadowColor() const { return state_.shadowColor; }
    void setShadowColor(Color color) { assign(state_.shadowColor, color); }
    double shadowOpacity() const { return state_.shadowOpacity; }
    void setShadowOpacity(double opacity) { assign(state_.shadowOpacity, opacity); }
    double shadowRadius() const { return state_.shadowRadius; }
    void setShadowRadius(double radius) { assign(state_.shadowRadius, radius); }
    Size shadowOffset() const { return state_.shadowOffset; }
    void setShadowOffset(Size offset) { assign(state_.shadowOffset, offset); }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { assign(masksToBounds_, masks); }
    // Only the opaque parts of the mask (in this layer's coordinates) show the layer.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask);
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // The tree. Adding a layer that is already elsewhere moves it; adding a layer to itself or to
    // one of its own sublayers is refused (logged).
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();
    // The view this layer backs, or nullptr.
    View* view() const { return view_; }

    // Media timing.
    double beginTime() const { return beginTime_; }
    void setBeginTime(double time);
    double speed() const { return speed_; }
    void setSpeed(double speed);
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double offset);
    // The run loop's clock in seconds.
    static double currentMediaTime();
    // This layer's local time at the given media time.
    double convertTime(double mediaTime) const;
    double localTime() const { return convertTime(currentMediaTime()); }

    // Animations. addAnimation copies the animation; an animation under the same (non-empty) key
    // is replaced. An empty key adds an animation that cannot be looked up or removed by key.
    void addAnimation(const Animation& animation, const std::string& key);
    void removeAnimation(std::string_view key);
    void removeAllAnimations();
    std::shared_ptr<const Animation> animation(std::string_view key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }
    // Whether an animation of this layer may change what it shows as time goes by: one that has
    // not ended, on a timeline that runs (no speed of 0 on the way up to the root). An animation
    // that ended and stays attached (not removed on completion) changes nothing.
    bool hasAnimationsInFlight() const;

    // Model and presentation: the presentation is the model with every animation applied at the
    // current media time, in the order the animations were added.
    const LayerState& modelState() const { return state_; }
    LayerState presentationState() const;
    std::optional<AnimationValue> modelValue(std::string_view keyPath) const {
        return readKeyPath(state_, keyPath);
    }
    std::optional<AnimationValue> presentationValue(std::string_view keyPath) const;
    double presentationOpacity() const { return presentationState().opacity; }
    Point presentationPosition() const { return presentationState().position; }
    Transform presentationTransform() const { return presentationState().transform; }
    Rect presentationFrame() const { return presentationState().frame(); }

    // Points between this layer's coordinates and its superlayer's (model geometry).
    Point convertToSuperlayer(Point p) const;
    Point convertFromSuperlayer(Point p) const;

protected:
    LayerState& mutableState() { return state_; }
    // Sets a field, counting the change when the value is new.
    template <typename T>
    static void assign(T& field, const T& value) {
        if (field == value) return;
        field = value;
        noteDisplayChange();
    }

private:
    friend class View;
    struct Entry;

    void attach(std::shared_ptr<Layer> layer, std::size_t index);
    void timingChanged();
    void scheduleCheck(Entry& entry);
    void checkAnimation(std::uint64_t id, std::uint64_t generation);
    std::optional<double> mediaTimeForLocalTime(double localTime) const;
    static void tellStopped(const std::shared_ptr<Animation>& animation, bool finished);

    LayerState state_;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    std::shared_ptr<Layer> mask_;
    std::string name_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    View* view_ = nullptr;

    double beginTime_ = 0;
    double speed_ = 1;
    double timeOffset_ = 0;

    std::vector<std::shared_ptr<Entry>> animations_;
    std::uint64_t nextAnimationId_ = 1;
};

// A layer that draws a path: filled, stroked, or both; strokeStart and strokeEnd (fractions of
// the path's length) limit the stroked part.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create();

    const Path& path() const { return path_; }
    void setPath(Path path) {
        if (path == path_) return;
        path_ = std::move(path);
        noteDisplayChange();
    }
    Color fillColor() const { return modelState().fillColor; }
    void setFillColor(Color color) { assign(mutableState().fillColor, color); }
    Color strokeColor() const { return modelState().strokeColor; }
    void setStrokeColor(Color color) { assign(mutableState().strokeColor, color); }
    double lineWidth() const { return modelState().lineWidth; }
    void setLineWidth(double width) { assign(mutableState().lineWidth, width); }
    double strokeStart() const { return modelState().strokeStart; }
    void setStrokeStart(double fraction) { assign(mutableState().strokeStart, fraction); }
    double strokeEnd() const { return modelState().strokeEnd; }
    void setStrokeEnd(double fraction) { assign(mutableState().strokeEnd, fraction); }
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap) { assign(lineCap_, cap); }
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin join) { assign(lineJoin_, join); }
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule rule) { assign(fillRule_, rule); }

private:
    Path path_;
    LineCap lineCap_ = LineCap::Butt;
    LineJoin lineJoin_ = LineJoin::Miter;
    FillRule fillRule_ = FillRule::NonZero;
};

}  // namespace kit
