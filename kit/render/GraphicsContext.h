#pragma once
// The drawing context of a drawing pass, on Cairo. User space is in points with the y axis
// pointing down; a context made on a Bitmap maps it to pixels at a chosen scale.
//
// While a pass runs, the context is made current with a CurrentScope, so that code which draws
// "into the current context" (a view's drawRect, the drawing helpers) finds it through
// GraphicsContext::current(). Scopes nest; the innermost one wins. Main thread only.
//
// A path is built point by point (moveTo, lineTo, arcs ...) and consumed by the next drawPath,
// fillPath, strokePath or clip, as on the phone. Colours, line settings and the transform are
// state that save() and restore() keep and bring back. A PathRecorder, when one is attached,
// receives every drawn path with the way it was drawn, for tests.
#include <memory>
#include <string_view>
#include <vector>

#include "kit/core/Color.h"
#include "kit/core/Geometry.h"
#include "kit/core/Path.h"
#include "kit/ui/Font.h"
#include "kit/ui/Layer.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace kit {

class Bitmap;

// Line caps, joins and fill rules are the layers' own (kit/ui/Layer.h).
enum class DrawMode { Fill, Stroke, FillStroke };

// A path as it was drawn: the points in the user space of the moment they were added, the draw
// mode and the colours and line width in force.
struct DrawnPath {
    Path path;
    DrawMode mode = DrawMode::Fill;
    Color fillColor;
    Color strokeColor;
    double lineWidth = 1;
};

class PathRecorder {
public:
    const std::vector<DrawnPath>& paths() const { return paths_; }
    void clear() { paths_.clear(); }
    void record(DrawnPath drawn) { paths_.push_back(std::move(drawn)); }

private:
    std::vector<DrawnPath> paths_;
};

class GraphicsContext {
public:
    // Draws into `bitmap` with `scale` pixels per point.
    GraphicsContext(Bitmap& bitmap, double scale);
    // Draws into a Cairo context that the caller set up; the context takes a reference of its own.
    explicit GraphicsContext(cairo_t* cairo);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The innermost context made current by a live CurrentScope, or nullptr outside a pass.
    static GraphicsContext* current();

    class CurrentScope {
    public:
        explicit CurrentScope(GraphicsContext& context);
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        GraphicsContext* context_;
    };

    // Every path drawn from now on is also given to `recorder` (none to stop).
    void setRecorder(std::shared_ptr<PathRecorder> recorder) { recorder_ = std::move(recorder); }
    const std::shared_ptr<PathRecorder>& recorder() const { return recorder_; }

    // Graphics state.
    void save();
    void restore();
    void setFillColor(Color color);
    void setStrokeColor(Color color);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setFillRule(FillRule rule);
    Color fillColor() const { return state_.fill; }
    Color strokeColor() const { return state_.stroke; }
    double lineWidth() const { return state_.lineWidth; }
    LineCap lineCap() const { return state_.cap; }
    LineJoin lineJoin() const { return state_.join; }
    FillRule fillRule() const { return state_.fillRule; }

    // Transform of user space; later drawing and path points go through it.
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    // Multiplies the affine transform (x' = a x + c y + tx, y' = b x + d y + ty) in.
    void concat(double a, double b, double c, double d, double tx, double ty);

    // Clipping narrows until the enclosing restore().
    void clipToRect(const Rect& rect);
    // Clips to the current path and consumes it.
    void clip();

    // Path building, with the meaning the kit::Path operations of the same names have.
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadCurveTo(Point control, Point end);
    void addArc(Point center, double radius, double startAngle, double endAngle,
                ArcDirection direction);
    void addArcToPoint(Point tangentPoint1, Point tangentPoint2, double radius);
    void addRect(const Rect& rect);
    void addPath(const Path& path);
    void closePath();
    const Path& path() const { return path_; }

    // Draws the current path and consumes it.
    void drawPath(DrawMode mode);
    void fillPath() { drawPath(DrawMode::Fill); }
    void strokePath() { drawPath(DrawMode::Stroke); }
    // Fill or outline a rectangle without touching the current path.
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);

    // Content drawn between these two calls is composited at once with `alpha`, so overlapping
    // parts of a translucent group do not show through each other.
    void beginTransparencyLayer();
    void endTransparencyLayer(double alpha);

    // Draws an image surface stretched into `rect` with `alpha`; the current path is kept.
    void drawImage(cairo_surface_t* image, const Rect& rect, double alpha = 1);
    // Draws one line of text with its baseline starting at `baseline`, in `color`; the current
    // path is kept. Invalid UTF-8 and NUL are drawn as U+FFFD, as text measurement counts them.
    void drawText(std::string_view text, Point baseline, cairo_font_face_t* face, double size,
                  Color color);
    // The same in `font`: run by run with the face that has each character (the fallback for
    // Chinese), each run placed where text measurement puts it.
    void drawText(std::string_view text, Point baseline, const Font& font, Color color);

    cairo_t* cairo() const { return cairo_; }

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double lineWidth = 1;
        LineCap cap = LineCap::Butt;
        LineJoin join = LineJoin::Miter;
        FillRule fillRule = FillRule::NonZero;
    };

    void setUp();
    void emit(std::size_t fromElement);
    template <typename Body>
    void keepingPath(Body&& body);

    cairo_t* cairo_ = nullptr;
    State state_;
    std::vector<State> saved_;
    Path path_;
    std::shared_ptr<PathRecorder> recorder_;
};

}  // namespace kit
