/*
 * Strokes a full circle outline around the centre of the view's bounds each time the view is
 * drawn.
 */
#include "device/weather/CustomView.h"

#include <numbers>

#include "kit/render/GraphicsContext.h"

void CustomView::drawRect(const kit::Rect&) {
    kit::GraphicsContext* context = kit::GraphicsContext::current();
    if (!context) return;
    const kit::Rect box = bounds();
    const kit::Point center{box.x() + box.width() / 2, box.y() + box.height() / 2};
    // save and restore keep the white stroke and the line width from carrying over into later
    // drawing in the same context.
    context->save();
    context->setStrokeColor(kit::Color::whiteColor());
    context->setLineWidth(kLineWidth);
    context->beginPath();
    context->addArc(center, kRadius, 0, 2 * std::numbers::pi, kit::ArcDirection::Clockwise);
    context->strokePath();
    context->restore();
}
