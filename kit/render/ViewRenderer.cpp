#include "kit/render/ViewRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "kit/core/Log.h"
#include "kit/render/GraphicsContext.h"
#include "kit/ui/Button.h"
#include "kit/ui/FlipCounter.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"

namespace kit {

namespace {

// The outline of a rectangle with rounded corners (square ones for a radius of 0 or less).
Path roundedRect(const Rect& r, double radius) {
    Path path;
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    const double pi = std::numbers::pi;
    path.addArc({r.minX() + radius, r.minY() + radius}, radius, pi, 1.5 * pi,
                ArcDirection::Clockwise);
    path.addArc({r.maxX() - radius, r.minY() + radius}, radius, 1.5 * pi, 2 * pi,
                ArcDirection::Clockwise);
    path.addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, 0.5 * pi,
                ArcDirection::Clockwise);
    path.addArc({r.minX() + radius, r.maxY() - radius}, radius, 0.5 * pi, pi,
                ArcDirection::Clockwise);
    path.closeSubpath();
    return path;
}

Color withOpacity(Color c, double opacity) { return c.withAlpha(c.alpha * opacity); }

void fill(GraphicsContext& cg, const Path& path, Color color) {
    if (color.isClear()) return;
    cg.save();
    cg.setFillColor(color);
    cg.beginPath();
    cg.addPath(path);
    cg.fillPath();
    cg.restore();
}

void stroke(GraphicsContext& cg, const Path& path, Color color, double width) {
    if (color.isClear() || width <= 0) return;
    cg.save();
    cg.setStrokeColor(color);
    cg.setLineWidth(width);
    cg.beginPath();
    cg.addPath(path);
    cg.strokePath();
    cg.restore();
}

// The part of `path` from fraction `start` to `end` of its length, as line segments (curves and
// arcs are flattened first). Used for shape layers whose strokeStart or strokeEnd trims them.
Path trimmed(GraphicsContext& cg, const Path& path, double start, double end) {
    cg.beginPath();
    cg.addPath(path);
    cairo_path_t* flat = cairo_copy_path_flat(cg.cairo());
    cg.beginPath();
    struct Segment {
        Point a, b;
        bool startsSubpath;
    };
    std::vector<Segment> segments;
    Point current{}, subpathStart{};
    bool newSubpath = true;
    for (int i = 0; flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data;
         i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO:
                current = subpathStart = {d[1].point.x, d[1].point.y};
                newSubpath = true;
                break;
            case CAIRO_PATH_LINE_TO: {
                Point next{d[1].point.x, d[1].point.y};
                segments.push_back({current, next, newSubpath});
                newSubpath = false;
                current = next;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                segments.push_back({current, subpathStart, newSubpath});
                newSubpath = true;
                current = subpathStart;
                break;
            default:
                break;
        }
    }
    cairo_path_destroy(flat);

    double total = 0;
    for (const Segment& s : segments) total += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    Path out;
    if (total <= 0) return out;
    const double from = std::clamp(start, 0.0, 1.0) * total;
    const double to = std::clamp(end, 0.0, 1.0) * total;
    double walked = 0;
    bool drawing = false;
    for (const Segment& s : segments) {
        double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
        double segStart = walked, segEnd = walked + length;
        walked = segEnd;
        if (s.startsSubpath) drawing = false;
        if (length == 0 || segEnd <= from || segStart >= to) {
            drawing = false;
            continue;
        }
        auto at = [&](double distance) {
            double t = std::clamp((distance - segStart) / length, 0.0, 1.0);
            return Point{s.a.x + (s.b.x - s.a.x) * t, s.a.y + (s.b.y - s.a.y) * t};
        };
        if (!drawing) out.moveTo(at(std::max(from, segStart)));
        out.lineTo(at(std::min(to, segEnd)));
        drawing = segEnd <= to;
    }
    return out;
}

void drawText(GraphicsContext& cg, const std::vector<DrawnLine>& lines, const Font& font,
              Color color) {
    for (const DrawnLine& line : lines) {
        cg.drawText(line.text, {line.rect.x(), line.rect.y() + font.ascent()}, font, color);
    }
}

// A picture that could not be found: a grey box with a cross and the picture's name, so a
// rendered screen shows what is missing and where.
void drawMissingImage(GraphicsContext& cg, const Image& image, const Rect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    cg.save();
    cg.clipToRect(rect);
    Path box;
    box.addRect(rect);
    fill(cg, box, Color::white(0.85));
    Path cross;
    cross.moveTo(rect.origin);
    cross.lineTo({rect.maxX(), rect.maxY()});
    cross.moveTo({rect.maxX(), rect.minY()});
    cross.lineTo({rect.minX(), rect.maxY()});
    stroke(cg, cross, Color::white(0.6), 1);
    stroke(cg, box, Color::white(0.4), 2);
    Font font = Font::systemFont(10);
    TextLayout layout = font.layout(image.name(), rect.width() - 4, LineBreakMode::CharWrap, 0);
    drawText(cg, placeLines(layout, font, rect.insetBy(2, 2), TextAlignment::Center), font,
             Color::white(0.2));
    cg.restore();
}

void drawImage(GraphicsContext& cg, const std::shared_ptr<Image>& image, const Rect& rect,
               const Rect& missingRect) {
    if (!image) return;
    // A picture whose file no longer decodes shows as missing too.
    cairo_surface_t* surface = image->isMissing() ? nullptr : image->surface();
    if (!surface) {
        drawMissingImage(cg, *image, missingRect);
        return;
    }
    cg.drawImage(surface, rect);
}

void drawTextFieldBorder(GraphicsContext& cg, const TextField& field) {
    const Rect b = field.bounds();
    switch (field.borderStyle()) {
        case TextBorderStyle::None:
            break;
        case TextBorderStyle::Line:
            stroke(cg, roundedRect(b.insetBy(0.5, 0.5), 0), Color::black(), 1);
            break;
        case TextBorderStyle::Bezel:
            stroke(cg, roundedRect(b.insetBy(0.5, 0.5), 0), Color::white(0.5), 1);
            break;
        case TextBorderStyle::RoundedRect:
            fill(cg, roundedRect(b, 5), Color::whiteColor());
            stroke(cg, roundedRect(b.insetBy(0.5, 0.5), 5), Color::white(0.75), 1);
            break;
    }
}

// Flip-number tiles: each character of `text` on its tile, centred; separators (":") without a
// tile. The font shrinks to the tile's width when a digit would not fit.
void drawFlipTiles(GraphicsContext& cg, const std::string& text, const std::vector<Rect>& tiles,
                   Font font, Color tileColor, Color textColor) {
    if (tiles.empty()) return;
    const double digitWidth = font.widthOf("0");
    if (digitWidth > tiles[0].width() && digitWidth > 0)
        font = font.withSize(std::max(1.0, font.pointSize() * tiles[0].width() / digitWidth));
    for (std::size_t i = 0; i < tiles.size() && i < text.size(); ++i) {
        const std::string character(1, text[i]);
        if (character != ":") fill(cg, roundedRect(tiles[i], 2), tileColor);
        TextLayout layout = font.layout(character, 0, LineBreakMode::Clip, 1);
        drawText(cg, placeLines(layout, font, tiles[i], TextAlignment::Center), font, textColor);
    }
}

// What the kit's own views show over their background and under their subviews.
void drawViewContent(GraphicsContext& cg, View& view) {
    if (auto* counter = dynamic_cast<FlipCounter*>(&view)) {
        drawFlipTiles(cg, counter->digits(), counter->digitRects(), counter->font(),
                      counter->tileColor(), counter->textColor());
        return;
    }
    if (auto* countdown = dynamic_cast<FlipCountdown*>(&view)) {
        drawFlipTiles(cg, countdown->text(), countdown->characterRects(), countdown->font(),
                      countdown->tileColor(), countdown->textColor());
        return;
    }
    if (auto* button = dynamic_cast<Button*>(&view)) {
        drawImage(cg, button->currentBackgroundImage(), button->bounds(), button->bounds());
        return;  // the title and image are subviews
    }
    if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
        auto image = imageView->currentImage();
        drawImage(cg, image, imageView->imageRect(), imageView->bounds());
        return;
    }
    if (auto* label = dynamic_cast<Label*>(&view)) {
        // A label draws into its own bounds only: a line wider than the label (the clipping
        // line break mode) is cut at its edges instead of spilling over its neighbours.
        cg.save();
        cg.clipToRect(label->bounds());
        drawText(cg, label->drawnLines(), label->font(), label->currentTextColor());
        cg.restore();
        return;
    }
    if (auto* field = dynamic_cast<TextField*>(&view)) {
        drawTextFieldBorder(cg, *field);
        cg.save();
        cg.clipToRect(field->bounds());
        drawText(cg, field->drawnLines(), field->font(),
                 field->showsPlaceholder() ? field->placeholderColor() : field->textColor());
        if (field->isCaretShown()) {
            Path caret;
            caret.addRect(*field->caretRect());
            fill(cg, caret, field->caretColor());
        }
        cg.restore();
        return;
    }
    if (auto* pages = dynamic_cast<PageControl*>(&view)) {
        std::vector<Rect> dots = pages->dotRects();
        for (std::size_t i = 0; i < dots.size(); ++i) {
            Path dot;
            dot.addArc(dots[i].center(), dots[i].width() / 2, 0, 2 * std::numbers::pi,
                       ArcDirection::Clockwise);
            fill(cg, dot,
                 static_cast<int>(i) == pages->currentPage()
                     ? pages->currentPageIndicatorTintColor()
                     : pages->pageIndicatorTintColor());
        }
        return;
    }
}

// A view that draws itself gets a fresh graphics state, as a drawing pass starts with one.
void runDrawRect(GraphicsContext& cg, View& view) {
    cg.save();
    cg.setFillColor(Color::black());
    cg.setStrokeColor(Color::black());
    cg.setLineWidth(1);
    cg.setLineCap(LineCap::Butt);
    cg.setLineJoin(LineJoin::Miter);
    cg.setFillRule(FillRule::NonZero);
    cg.beginPath();
    {
        GraphicsContext::CurrentScope scope(cg);
        view.drawRect(view.bounds());
    }
    cg.beginPath();
    cg.restore();
    view.markDisplayed();
}

// Shadows are kept simple: the layer's shape (its path for a shape layer, otherwise its rounded
// bounds when it has a background), offset and filled with the shadow colour at the shadow
// opacity, blurred by a few widening translucent rings. A layer that clips to its bounds casts
// none, as its shadow would be clipped away.
void drawShadow(GraphicsContext& cg, const Layer& layer, const LayerState& s, bool masks) {
    if (masks || s.shadowOpacity <= 0 || s.shadowColor.isClear()) return;
    const auto* shape = dynamic_cast<const ShapeLayer*>(&layer);
    Path outline;
    if (shape) {
        outline = shape->path();
    } else if (!s.backgroundColor.isClear()) {
        outline = roundedRect(s.bounds, s.cornerRadius);
    }
    if (outline.isEmpty()) return;
    cg.save();
    cg.translate(s.shadowOffset.width, s.shadowOffset.height);
    Color colour = withOpacity(s.shadowColor, std::clamp(s.shadowOpacity, 0.0, 1.0));
    const int rings = s.shadowRadius > 0 ? 3 : 0;
    for (int i = rings; i >= 1; --i) {
        stroke(cg, outline, withOpacity(colour, 1.0 / (rings + 1)), s.shadowRadius * i / rings * 2);
    }
    fill(cg, outline, colour);
    cg.restore();
}

void drawShape(GraphicsContext& cg, const ShapeLayer& shape, const LayerState& s) {
    const Path& path = shape.path();
    if (path.isEmpty()) return;
    cg.save();
    cg.setFillRule(shape.fillRule());
    fill(cg, path, s.fillColor);
    cg.restore();
    if (s.strokeColor.isClear() || s.lineWidth <= 0 || s.strokeEnd <= s.strokeStart) return;
    cg.save();
    cg.setLineCap(shape.lineCap());
    cg.setLineJoin(shape.lineJoin());
    if (s.strokeStart <= 0 && s.strokeEnd >= 1) {
        stroke(cg, path, s.strokeColor, s.lineWidth);
    } else {
        stroke(cg, trimmed(cg, path, s.strokeStart, s.strokeEnd), s.strokeColor, s.lineWidth);
    }
    cg.restore();
}

void drawLayer(GraphicsContext& cg, Layer& layer, bool isRoot);

// Whether the layer's place can be worked out: Cairo turns a NaN or infinite transform into an
// error state for good, which would blank everything drawn after it. The root is drawn in its own
// bounds, wherever it sits.
bool hasFiniteGeometry(const LayerState& s, bool isRoot) {
    const Transform& t = s.transform;
    for (double value : {s.bounds.x(), s.bounds.y(), s.bounds.width(), s.bounds.height()}) {
        if (!std::isfinite(value)) return false;
    }
    if (isRoot) return true;
    for (double value : {s.position.x, s.position.y, s.anchorPoint.x, s.anchorPoint.y, t.a, t.b,
                         t.c, t.d, t.tx, t.ty}) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

// Everything a layer shows in its own coordinates: background, content, sublayers, border.
void drawLayerContents(GraphicsContext& cg, Layer& layer, const LayerState& s) {
    const bool masks = layer.masksToBounds();
    const Path outline = roundedRect(s.bounds, s.cornerRadius);
    drawShadow(cg, layer, s, masks);
    cg.save();
    if (masks) {
        cg.beginPath();
        cg.addPath(outline);
        cg.clip();
    }
    fill(cg, outline, s.backgroundColor);
    if (auto* shape = dynamic_cast<ShapeLayer*>(&layer)) drawShape(cg, *shape, s);
    if (View* view = layer.view()) {
        drawViewContent(cg, *view);
        runDrawRect(cg, *view);
    }
    // Sublayers in order of zPosition, the order of adding among equals.
    std::vector<std::shared_ptr<Layer>> sublayers = layer.sublayers();
    std::stable_sort(sublayers.begin(), sublayers.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    for (const auto& sublayer : sublayers) drawLayer(cg, *sublayer, false);
    if (auto* button = dynamic_cast<Button*>(layer.view())) {
        if (button->isHighlighted() && button->showsTouchWhenHighlighted()) {
            Path glow;
            glow.addArc(s.bounds.center(), 20, 0, 2 * std::numbers::pi, ArcDirection::Clockwise);
            fill(cg, glow, Color::white(1, 0.5));
        }
    }
    cg.restore();
    if (s.borderWidth > 0) {
        const double inset = s.borderWidth / 2;
        stroke(cg, roundedRect(s.bounds.insetBy(inset, inset), s.cornerRadius - inset),
               s.borderColor, s.borderWidth);
    }
}

void drawLayer(GraphicsContext& cg, Layer& layer, bool isRoot);

// True when a view draws somewhere in the layer's tree: its drawing may have effects of its own
// (a drawRect), so it is drawn once only.
bool drawsViews(const Layer& layer) {
    if (layer.view()) return true;
    for (const auto& sublayer : layer.sublayers()) {
        if (drawsViews(*sublayer)) return true;
    }
    return false;
}

// Where `mask` draws anything, in device pixels (rounded out, with a pixel to spare), found by
// drawing it into a recording surface; none when it draws nothing or cannot be measured.
std::optional<Rect> maskExtents(GraphicsContext& cg, Layer& mask) {
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    cairo_matrix_t matrix;
    cairo_get_matrix(cg.cairo(), &matrix);
    cairo_set_matrix(cr, &matrix);
    {
        GraphicsContext recorder(cr);
        drawLayer(recorder, mask, false);
    }
    double x = 0, y = 0, width = 0, height = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &width, &height);
    const bool usable = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                        cairo_surface_status(recording) == CAIRO_STATUS_SUCCESS && width > 0 &&
                        height > 0 && std::isfinite(x + y + width + height);
    cairo_destroy(cr);
    cairo_surface_destroy(recording);
    if (!usable) return std::nullopt;
    const double left = std::floor(x) - 1;
    const double top = std::floor(y) - 1;
    return Rect(left, top, std::ceil(x + width) + 1 - left, std::ceil(y + height) + 1 - top);
}

// Keeps the groups of a layer drawn with opacity or a mask to the part of the picture they can
// change: a group is otherwise as large as the whole picture, allocated, cleared and composited
// for a layer that may cover a few hundred pixels. The clip set here never cuts what the group
// shows: a layer that masks to its bounds draws nothing outside them (no shadow, its border
// inside), and a mask lets nothing through outside where it draws. The clip is whole device
// pixels, so no edge is smoothed. It ends with the layer's save/restore.
void limitGroup(GraphicsContext& cg, Layer& layer, const LayerState& s) {
    cairo_t* cr = cg.cairo();
    if (const auto& mask = layer.mask(); mask && !drawsViews(*mask)) {
        const std::optional<Rect> extents = maskExtents(cg, *mask);
        if (!extents) return;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, extents->x(), extents->y(), extents->width(), extents->height());
        cairo_restore(cr);
        cairo_clip(cr);
        return;
    }
    if (layer.masksToBounds()) cg.clipToRect(s.bounds);
}

// A layer drawn with opacity below one that neither masks nor is masked: its group is kept to
// what its contents cover without drawing them twice. They are drawn once into a recording
// surface (views' drawing included), whose ink extents, rounded out to whole device pixels, clip
// the group they are then replayed into. False, with nothing drawn, when no recording can be
// made; the caller then draws through a whole-picture group.
bool drawRecordedWithOpacity(GraphicsContext& cg, Layer& layer, const LayerState& s,
                             double opacity) {
    cairo_t* cr = cg.cairo();
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* rc = cairo_create(recording);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_set_matrix(rc, &matrix);
    if (cairo_status(rc) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(rc);
        cairo_surface_destroy(recording);
        return false;
    }
    {
        GraphicsContext recorder(rc);
        recorder.setRecorder(cg.recorder());
        drawLayerContents(recorder, layer, s);
    }
    double x = 0, y = 0, width = 0, height = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &width, &height);
    const bool usable = cairo_status(rc) == CAIRO_STATUS_SUCCESS &&
                        cairo_surface_status(recording) == CAIRO_STATUS_SUCCESS &&
                        std::isfinite(x + y + width + height);
    // The contents have been drawn (and views' drawing run) once; they are not drawn again.
    if (!usable) kit::log("ViewRenderer: a translucent layer could not be recorded and is skipped");
    if (usable && width > 0 && height > 0) {
        const double left = std::floor(x) - 1;
        const double top = std::floor(y) - 1;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, left, top, std::ceil(x + width) + 1 - left,
                        std::ceil(y + height) + 1 - top);
        cairo_clip(cr);
        cairo_push_group(cr);
        cairo_set_source_surface(cr, recording, 0, 0);
        cairo_paint(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
        cairo_restore(cr);
    }
    cairo_destroy(rc);
    cairo_surface_destroy(recording);
    return true;
}

void drawLayer(GraphicsContext& cg, Layer& layer, bool isRoot) {
    if (layer.isHidden()) return;
    const LayerState s = layer.presentationState();
    if (!hasFiniteGeometry(s, isRoot)) {
        const Rect f = s.frame();
        kit::logf("ViewRenderer: a %s whose frame is not finite (%g, %g, %g, %g) is skipped with "
                  "everything in it",
                  layer.view() ? "view" : "layer", f.x(), f.y(), f.width(), f.height());
        return;
    }
    const double opacity = std::clamp(s.opacity, 0.0, 1.0);
    if (opacity <= 0) return;

    // A layer squashed flat (a zero scale) shows nothing.
    const Transform& t = s.transform;
    if (!isRoot && t.a * t.d - t.b * t.c == 0) return;

    cg.save();
    if (!isRoot) {
        // Superlayer coordinates to this layer's: to the position, through the transform, then
        // back by the anchor point's place in the bounds.
        cg.translate(s.position.x, s.position.y);
        if (!t.isIdentity()) cg.concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
        cg.translate(-s.anchorPoint.x * s.bounds.width(), -s.anchorPoint.y * s.bounds.height());
    }
    cg.translate(-s.bounds.x(), -s.bounds.y());

    if (opacity < 1 && !layer.mask() && !layer.masksToBounds() &&
        drawRecordedWithOpacity(cg, layer, s, opacity)) {
        cg.restore();
        return;
    }
    const bool group = opacity < 1 || layer.mask();
    if (group) limitGroup(cg, layer, s);
    if (group) cg.beginTransparencyLayer();
    if (const auto& mask = layer.mask()) {
        // The content and the mask are drawn into groups of their own; the mask's alpha then
        // decides how much of the content shows.
        cairo_t* cr = cg.cairo();
        cairo_push_group(cr);
        drawLayerContents(cg, layer, s);
        cairo_pattern_t* content = cairo_pop_group(cr);
        cairo_push_group(cr);
        drawLayer(cg, *mask, false);
        cairo_pattern_t* alpha = cairo_pop_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, alpha);
        cairo_pattern_destroy(alpha);
        cairo_pattern_destroy(content);
    } else {
        drawLayerContents(cg, layer, s);
    }
    if (group) cg.endTransparencyLayer(opacity);
    cg.restore();
}

}  // namespace

void ViewRenderer::draw(View& view, GraphicsContext& context) {
    view.layoutIfNeeded();
    drawLayer(context, *view.layer(), true);
}

Bitmap ViewRenderer::render(View& view, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) {
        kit::logf("ViewRenderer: scale %g is not usable, drawing at 1", scale);
        scale = 1;
    }
    view.layoutIfNeeded();
    const Rect b = view.bounds();
    // Cairo's image surfaces end at 32767 pixels a side; larger pictures are cut there.
    auto pixels = [scale](double points) {
        const double n = std::ceil(std::abs(points) * scale);
        return std::isfinite(n) ? static_cast<int>(std::min(n, 32767.0)) : 0;
    };
    Bitmap bitmap(pixels(b.width()), pixels(b.height()));
    GraphicsContext context(bitmap, scale);
    draw(view, context);
    return bitmap;
}

bool ViewRenderer::writePNG(View& view, double scale, const std::string& path) {
    return render(view, scale).writePNG(path);
}

}  // namespace kit
