#pragma once
// Draws a view tree as it looks now: every layer with its presentation values at the run loop's
// current time (so running animations show their current frame), backgrounds, corner radii,
// borders, simple shadows, opacity, transforms, clipping and masks, shape layers, and the content
// of the kit's views (images, labels, buttons, text fields, page dots). A view that draws itself
// gets its drawRect called with a current GraphicsContext. A picture that could not be found is
// drawn as a grey box with a cross and its name.
//
// The view is drawn in its own coordinates (its bounds), wherever it sits in its superview.
// Main thread only.
#include <string>

#include "kit/render/Bitmap.h"

namespace kit {

class GraphicsContext;
class Layer;
class View;

class ViewRenderer {
public:
    ViewRenderer() = delete;

    // A new picture of the view's bounds at `scale` pixels per point (sizes rounded up).
    static Bitmap render(View& view, double scale);
    // The same, written as PNG; answers false (logged) when the file cannot be written.
    static bool writePNG(View& view, double scale, const std::string& path);

    // Draws the view's subtree into `context`, whose user space is the view's bounds.
    static void draw(View& view, GraphicsContext& context);
};

}  // namespace kit
