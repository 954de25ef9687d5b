/*
 * Implements a drawing context over a Cairo context, with kit's own drawing state and path kept
 * beside Cairo's. Fill and stroke colours, line settings and the fill rule live in state_, and
 * save/restore and transparency layers push and pop copies of it on saved_ alongside Cairo's own
 * stack. Path calls append to path_ and then emit only the new elements into Cairo, so points go
 * through the transform in force; drawPath records path_ for an optional recorder, paints, and
 * clears both. A thread-local stack, pushed and popped by CurrentScope, answers current().
 */
#include "kit/render/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <string>

#include "kit/core/Log.h"
#include "kit/render/Bitmap.h"

namespace kit {

namespace {

// The stack of current contexts; drawing passes run on the main thread, but a thread-local
// stack keeps a stray pass elsewhere from seeing the main thread's context.
thread_local std::vector<GraphicsContext*> currentStack;

// Drawing calls set the source each time, because colours are kept in state_ and not in Cairo.
void setSource(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

}  // namespace

// cairo_create takes its own reference to the bitmap's surface, and the scale, applied before
// setUp, makes later coordinates points: scale 2 turns a 10-point line into 20 pixels.
GraphicsContext::GraphicsContext(Bitmap& bitmap, double scale)
    : cairo_(cairo_create(bitmap.surface())) {
    cairo_scale(cairo_, scale, scale);
    setUp();
}

// Takes its own reference, so the caller keeps its reference and the destructor's cairo_destroy
// releases only this one.
GraphicsContext::GraphicsContext(cairo_t* cairo) : cairo_(cairo_reference(cairo)) { setUp(); }

GraphicsContext::~GraphicsContext() {
    // A context destroyed while still current must not be found by later passes.
    std::erase(currentStack, this);
    cairo_destroy(cairo_);
}

// Applies state_'s line width and a fixed cap, join and fill rule, and clears any path, so a
// borrowed Cairo context starts from known settings.
void GraphicsContext::setUp() {
    cairo_set_line_width(cairo_, state_.lineWidth);
    cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cairo_, CAIRO_LINE_JOIN_MITER);
    cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_WINDING);
    cairo_new_path(cairo_);
}

GraphicsContext* GraphicsContext::current() {
    // The innermost scope wins; null when no scope is open on this thread.
    return currentStack.empty() ? nullptr : currentStack.back();
}

GraphicsContext::CurrentScope::CurrentScope(GraphicsContext& context) : context_(&context) {
    currentStack.push_back(context_);
}

GraphicsContext::CurrentScope::~CurrentScope() {
    // Removes this scope's own entry; it is gone already when its context was destroyed first.
    auto it = std::find(currentStack.rbegin(), currentStack.rend(), context_);
    // Searched from the back, so with the same context pushed twice only the latest entry goes;
    // next(it).base() turns the reverse iterator into the forward one at the same element.
    if (it != currentStack.rend()) currentStack.erase(std::next(it).base());
}

void GraphicsContext::save() {
    // The kit state and Cairo's state are saved together, so one restore pops both.
    saved_.push_back(state_);
    cairo_save(cairo_);
}

void GraphicsContext::restore() {
    // Refusing an unmatched restore keeps Cairo's restore from being called with nothing saved.
    if (saved_.empty()) {
        kit::log("GraphicsContext: restore without a matching save ignored");
        return;
    }
    state_ = saved_.back();
    saved_.pop_back();
    // Cairo's restore keeps the current path, as the phone's does.
    cairo_restore(cairo_);
}

// Only stored; drawPath makes it Cairo's source when it paints, and likewise for the stroke
// colour.
void GraphicsContext::setFillColor(Color color) { state_.fill = color; }

void GraphicsContext::setStrokeColor(Color color) { state_.stroke = color; }

void GraphicsContext::setLineWidth(double width) {
    state_.lineWidth = width;
    // Kept in state_ for restore and recording, and set in Cairo, which strokes with it.
    cairo_set_line_width(cairo_, width);
}

void GraphicsContext::setLineCap(LineCap cap) {
    state_.cap = cap;
    // Any value other than Round or Square strokes with butt caps.
    cairo_set_line_cap(cairo_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                               : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    state_.join = join;
    cairo_set_line_join(cairo_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setFillRule(FillRule rule) {
    state_.fillRule = rule;
    cairo_set_fill_rule(
        cairo_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void GraphicsContext::translate(double dx, double dy) { cairo_translate(cairo_, dx, dy); }

void GraphicsContext::scale(double sx, double sy) {
    // A zero scale would make the matrix singular and put Cairo into an error state for good.
    if (sx == 0 || sy == 0) {
        kit::log("GraphicsContext: zero scale ignored");
        return;
    }
    cairo_scale(cairo_, sx, sy);
}

void GraphicsContext::rotate(double radians) { cairo_rotate(cairo_, radians); }

void GraphicsContext::concat(double a, double b, double c, double d, double tx, double ty) {
    // A zero determinant, e.g. a = 1, b = 2, c = 2, d = 4 giving 4 - 4 = 0, flattens the plane
    // onto a line and has no inverse, so such a matrix is refused.
    if (a * d - b * c == 0) {
        kit::log("GraphicsContext: singular transform ignored");
        return;
    }
    cairo_matrix_t m;
    cairo_matrix_init(&m, a, b, c, d, tx, ty);
    cairo_transform(cairo_, &m);
}

void GraphicsContext::clipToRect(const Rect& rect) {
    // Run inside keepingPath so the clip's rectangle does not join the path being built;
    // cairo_clip clears the path it uses, and keepingPath puts the old one back.
    keepingPath([&] {
        cairo_rectangle(cairo_, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cairo_);
    });
}

void GraphicsContext::clip() {
    cairo_clip(cairo_);
    // Cairo's clip consumed its path, so the kept copy is emptied to match.
    path_ = Path();
}

void GraphicsContext::beginPath() {
    cairo_new_path(cairo_);
    path_ = Path();
}

// Hands the elements that the last kit::Path operation appended on to Cairo, so the points go
// through the transform in force when they were added.
void GraphicsContext::emit(std::size_t from) {
    // Elements before from were emitted by earlier calls; emitting them again would duplicate
    // segments.
    const auto& elements = path_.elements();
    for (std::size_t i = from; i < elements.size(); ++i) {
        const Path::Element& e = elements[i];
        switch (e.kind) {
            case Path::Kind::MoveTo:
                cairo_move_to(cairo_, e.points[0].x, e.points[0].y);
                break;
            case Path::Kind::LineTo:
                cairo_line_to(cairo_, e.points[0].x, e.points[0].y);
                break;
            case Path::Kind::CurveTo:
                cairo_curve_to(cairo_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                               e.points[2].x, e.points[2].y);
                break;
            case Path::Kind::QuadCurveTo: {
                // Cairo has cubic curves only; a quadratic one is the cubic with control points
                // two thirds of the way towards the quadratic control point.
                double x0 = 0, y0 = 0;
                // The quadratic's start is Cairo's current point, where the previous element
                // ended.
                cairo_get_current_point(cairo_, &x0, &y0);
                Point q = e.points[0], end = e.points[1];
                // For example, from (0,0) with control (3,3) to (6,0), the cubic's controls are
                // (2,2) and (4,2).
                cairo_curve_to(cairo_, x0 + 2.0 / 3 * (q.x - x0), y0 + 2.0 / 3 * (q.y - y0),
                               end.x + 2.0 / 3 * (q.x - end.x), end.y + 2.0 / 3 * (q.y - end.y),
                               end.x, end.y);
                break;
            }
            case Path::Kind::Arc:
                // Clockwise maps to cairo_arc, whose angles grow towards increasing y; the other
                // direction uses cairo_arc_negative.
                if (e.direction == ArcDirection::Clockwise) {
                    cairo_arc(cairo_, e.points[0].x, e.points[0].y, e.radius, e.startAngle,
                              e.endAngle);
                } else {
                    cairo_arc_negative(cairo_, e.points[0].x, e.points[0].y, e.radius, e.startAngle,
                                       e.endAngle);
                }
                break;
            case Path::Kind::Close:
                cairo_close_path(cairo_);
                break;
        }
    }
}

void GraphicsContext::moveTo(Point p) {
    // Each path call notes the count before appending, so emit passes on only what this call
    // added.
    std::size_t from = path_.elements().size();
    path_.moveTo(p);
    emit(from);
}

void GraphicsContext::lineTo(Point p) {
    std::size_t from = path_.elements().size();
    path_.lineTo(p);
    emit(from);
}

void GraphicsContext::curveTo(Point control1, Point control2, Point end) {
    std::size_t from = path_.elements().size();
    path_.curveTo(control1, control2, end);
    emit(from);
}

void GraphicsContext::quadCurveTo(Point control, Point end) {
    std::size_t from = path_.elements().size();
    path_.quadCurveTo(control, end);
    emit(from);
}

void GraphicsContext::addArc(Point center, double radius, double startAngle, double endAngle,
                             ArcDirection direction) {
    std::size_t from = path_.elements().size();
    path_.addArc(center, radius, startAngle, endAngle, direction);
    emit(from);
}

void GraphicsContext::addArcToPoint(Point tangentPoint1, Point tangentPoint2, double radius) {
    std::size_t from = path_.elements().size();
    path_.addArcToPoint(tangentPoint1, tangentPoint2, radius);
    emit(from);
}

void GraphicsContext::addRect(const Rect& rect) {
    std::size_t from = path_.elements().size();
    path_.addRect(rect);
    emit(from);
}

void GraphicsContext::addPath(const Path& path) {
    // Replayed element by element so the current point and subpath start stay right.
    for (const Path::Element& e : path.elements()) {
        switch (e.kind) {
            case Path::Kind::MoveTo:
                moveTo(e.points[0]);
                break;
            case Path::Kind::LineTo:
                lineTo(e.points[0]);
                break;
            case Path::Kind::CurveTo:
                curveTo(e.points[0], e.points[1], e.points[2]);
                break;
            case Path::Kind::QuadCurveTo:
                quadCurveTo(e.points[0], e.points[1]);
                break;
            case Path::Kind::Arc:
                addArc(e.points[0], e.radius, e.startAngle, e.endAngle, e.direction);
                break;
            case Path::Kind::Close:
                closePath();
                break;
        }
    }
}

void GraphicsContext::closePath() {
    std::size_t from = path_.elements().size();
    path_.closeSubpath();
    emit(from);
}

void GraphicsContext::drawPath(DrawMode mode) {
    if (recorder_) {
        // Recorded before painting, with the path and the fill colour, stroke colour and width
        // this call paints with.
        recorder_->record({path_, mode, state_.fill, state_.stroke, state_.lineWidth});
    }
    if (mode != DrawMode::Stroke) {
        setSource(cairo_, state_.fill);
        // The preserve variants keep Cairo's path, so a mode that is neither Fill nor Stroke fills
        // and then strokes the same path, the stroke on top.
        cairo_fill_preserve(cairo_);
    }
    if (mode != DrawMode::Fill) {
        setSource(cairo_, state_.stroke);
        cairo_stroke_preserve(cairo_);
    }
    // The path is spent after drawing, in Cairo and in path_ alike.
    cairo_new_path(cairo_);
    path_ = Path();
}

void GraphicsContext::fillRect(const Rect& rect) {
    // The path being built is set aside, because addRect and drawPath below change and clear
    // path_; it is put back afterwards for the caller.
    Path saved = std::move(path_);
    path_ = Path();
    keepingPath([&] {
        // keepingPath has already copied Cairo's path; clearing it keeps the rectangle from being
        // drawn together with it.
        cairo_new_path(cairo_);
        addRect(rect);
        drawPath(DrawMode::Fill);
    });
    path_ = std::move(saved);
}

void GraphicsContext::strokeRect(const Rect& rect) {
    Path saved = std::move(path_);
    path_ = Path();
    // Same as fillRect, stroking the rectangle instead.
    keepingPath([&] {
        cairo_new_path(cairo_);
        addRect(rect);
        drawPath(DrawMode::Stroke);
    });
    path_ = std::move(saved);
}

template <typename Body>
void GraphicsContext::keepingPath(Body&& body) {
    // Cairo copies the path in current user coordinates, so body must leave the transform as it
    // found it, as the callers do with save and restore, or the path would come back moved.
    cairo_path_t* kept = cairo_copy_path(cairo_);
    body();
    cairo_new_path(cairo_);
    // A copy that failed is not appended, leaving an empty path rather than a broken one.
    if (kept->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cairo_, kept);
    cairo_path_destroy(kept);
}

void GraphicsContext::beginTransparencyLayer() {
    // Paired with endTransparencyLayer, which pops this entry; the group collects everything drawn
    // until then.
    saved_.push_back(state_);
    cairo_push_group(cairo_);
}

void GraphicsContext::endTransparencyLayer(double alpha) {
    if (saved_.empty()) {
        kit::log("GraphicsContext: end of a transparency layer that was not begun ignored");
        return;
    }
    state_ = saved_.back();
    saved_.pop_back();
    cairo_pop_group_to_source(cairo_);
    // Alpha is clamped to 0 through 1, e.g. 1.5 paints as 1, and the whole group is composited at
    // that opacity.
    cairo_paint_with_alpha(cairo_, std::clamp(alpha, 0.0, 1.0));
}

void GraphicsContext::drawImage(cairo_surface_t* image, const Rect& rect, double alpha) {
    if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return;
    int w = cairo_image_surface_get_width(image);
    int h = cairo_image_surface_get_height(image);
    // Zero sizes return early: a zero rectangle side would make the scale below singular, and a
    // zero picture side would divide by zero.
    if (w <= 0 || h <= 0 || rect.width() == 0 || rect.height() == 0) return;
    keepingPath([&] {
        cairo_save(cairo_);
        cairo_translate(cairo_, rect.x(), rect.y());
        // Maps the picture's w by h pixels onto the rectangle, e.g. a 100-pixel-wide picture in a
        // 50-point-wide rectangle scales by 0.5.
        cairo_scale(cairo_, rect.width() / w, rect.height() / h);
        cairo_set_source_surface(cairo_, image, 0, 0);
        // Smooth when scaled; the edges do not bleed in from outside the picture.
        cairo_pattern_set_extend(cairo_get_source(cairo_), CAIRO_EXTEND_PAD);
        cairo_new_path(cairo_);
        // Clipping to the picture's own bounds limits the paint, since PAD would otherwise spread
        // the edge pixels over the whole clip.
        cairo_rectangle(cairo_, 0, 0, w, h);
        cairo_clip(cairo_);
        cairo_paint_with_alpha(cairo_, std::clamp(alpha, 0.0, 1.0));
        cairo_restore(cairo_);
    });
}

void GraphicsContext::drawText(std::string_view text, Point baseline, cairo_font_face_t* face,
                               double size, Color color) {
    // Empty text, a null face or a non-positive size draws nothing.
    if (text.empty() || !face || size <= 0) return;
    // Cairo takes a C string of valid UTF-8: a NUL would end the text early, and invalid UTF-8
    // puts the font into an error state. Measurement sees the text the same way.
    const std::string owned = sanitizedUtf8(text);
    keepingPath([&] {
        cairo_save(cairo_);
        cairo_set_font_face(cairo_, face);
        cairo_set_font_size(cairo_, size);
        // The same unhinted metrics as text measurement, so drawn text fits measured frames.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cairo_, options);
        cairo_font_options_destroy(options);
        // Set inside the save, so the restore gives Cairo back its previous source.
        setSource(cairo_, color);
        cairo_new_path(cairo_);
        cairo_move_to(cairo_, baseline.x, baseline.y);
        // show_text moves the current point; keepingPath then puts the path being built back.
        cairo_show_text(cairo_, owned.c_str());
        cairo_restore(cairo_);
    });
}

void GraphicsContext::drawText(std::string_view text, Point baseline, const Font& font,
                               Color color) {
    // Each run carries its own face and an x offset from the baseline origin, so text that needs
    // several faces is drawn run by run at the font's point size.
    for (const TextRun& run : font.runsOf(text)) {
        drawText(run.text, {baseline.x + run.x, baseline.y}, run.face, font.pointSize(), color);
    }
}

}  // namespace kit
