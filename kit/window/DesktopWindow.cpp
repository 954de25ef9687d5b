#include "kit/window/DesktopWindow.h"

#include <SDL.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Timer.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

constexpr int kPictureScale = 2;
constexpr int kPixelWidth = static_cast<int>(Screen::kWidth) * kPictureScale;
constexpr int kPixelHeight = static_cast<int>(Screen::kHeight) * kPictureScale;

bool animates(const Layer& layer) {
    if (layer.hasAnimations()) return true;
    for (const auto& sublayer : layer.sublayers()) {
        if (animates(*sublayer)) return true;
    }
    return false;
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const int stride = cairo_image_surface_get_stride(sa);
    if (a.width() != b.width() || a.height() != b.height() ||
        stride != cairo_image_surface_get_stride(sb))
        return false;
    return std::memcmp(cairo_image_surface_get_data(sa), cairo_image_surface_get_data(sb),
                       static_cast<std::size_t>(stride) * a.height()) == 0;
}

}  // namespace

struct DesktopWindow::State {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    std::shared_ptr<View> panel;
    bool panelShown = false;

    // The press under way: where it began (points), and the scroll view it drags once it moves.
    struct Press {
        Point start;
        std::weak_ptr<ScrollView> scrollView;
        Point startOffset;
        bool dragging = false;
        bool onPanel = false;
    };
    std::optional<Press> press;

    bool dirty = true;
    TimePoint lastDraw;
    std::optional<Bitmap> frame;

    ~State() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    Point toPoints(int x, int y) const {
        return {static_cast<double>(x) / kPictureScale, static_cast<double>(y) / kPictureScale};
    }

    void mouseDown(Point point) {
        Press next;
        next.start = point;
        next.onPanel = panelShown && panel;
        if (!next.onPanel) {
            auto root = Window::keyWindow();
            if (root) {
                root->layoutIfNeeded();
                for (auto view = root->hitTest(point); view; view = view->superview()) {
                    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
                    if (scroll && scroll->isScrollEnabled()) {
                        next.scrollView = scroll;
                        next.startOffset = scroll->contentOffset();
                        break;
                    }
                }
            }
        }
        press = next;
    }

    void mouseMoved(Point point) {
        if (!press || press->onPanel) return;
        auto scroll = press->scrollView.lock();
        if (!scroll) return;
        const double dx = point.x - press->start.x;
        const double dy = point.y - press->start.y;
        if (!press->dragging) {
            if (std::hypot(dx, dy) < kDragThreshold) return;
            // Alerts are modal: nothing under one scrolls.
            auto alert = Interaction::topAlert();
            if (alert && !scroll->isDescendantOf(alert.get())) return;
            if (!Interaction::isVisible(*scroll) || !scroll->beginDragging()) return;
            press->dragging = true;
        }
        scroll->dragTo({press->startOffset.x - dx, press->startOffset.y - dy});
    }

    void mouseUp(Point point) {
        if (!press) return;
        Press ended = *press;
        press.reset();
        if (ended.dragging) {
            if (auto scroll = ended.scrollView.lock()) scroll->endDragging();
            return;
        }
        if (ended.onPanel) {
            tapPanel(point);
            return;
        }
        Interaction::tapAt(point);
    }

    // The panel lies outside the app's views: a tap reaches it even while an app alert is up.
    void tapPanel(Point point) {
        if (!panel) return;
        panel->layoutIfNeeded();
        const Point local{point.x - panel->frame().x(), point.y - panel->frame().y()};
        auto hit = panel->hitTest(local);
        if (!hit) return;
        // The panel is a root of its own: touches are in its coordinates.
        const std::vector<Touch> touches{Touch{local, 1}};
        hit->touchesBegan(touches);
        hit->touchesEnded(touches);
    }

    static std::shared_ptr<TextField> editedField() {
        return std::dynamic_pointer_cast<TextField>(View::firstResponder());
    }

    void handle(const SDL_Event& event, bool& panelToggle) {
        switch (event.type) {
        case SDL_QUIT:
            RunLoop::stop();
            break;
        case SDL_WINDOWEVENT:
            dirty = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) mouseDown(toPoints(event.button.x, event.button.y));
            dirty = true;
            break;
        case SDL_MOUSEMOTION:
            if (press) {
                mouseMoved(toPoints(event.motion.x, event.motion.y));
                dirty = true;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) mouseUp(toPoints(event.button.x, event.button.y));
            dirty = true;
            break;
        case SDL_TEXTINPUT:
            // The field being edited takes the text one character at a time, as typed.
            if (auto field = editedField()) Interaction::typeText(field, event.text.text);
            dirty = true;
            break;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
            case SDLK_F1: panelToggle = true; break;
            case SDLK_ESCAPE:
                if (panelShown) panelToggle = true;
                break;
            case SDLK_BACKSPACE:
                if (auto field = editedField()) field->deleteBackward();
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (auto field = editedField()) field->pressReturn();
                break;
            default: break;
            }
            dirty = true;
            break;
        default: break;
        }
    }

    Bitmap render() {
        auto root = Window::keyWindow();
        Bitmap picture(kPixelWidth, kPixelHeight);
        if (root) {
            root->layoutIfNeeded();
            picture = ViewRenderer::render(*root, kPictureScale);
        }
        if (panelShown && panel) {
            panel->layoutIfNeeded();
            Bitmap overlay = ViewRenderer::render(*panel, kPictureScale);
            cairo_t* cr = cairo_create(picture.surface());
            cairo_set_source_surface(cr, overlay.surface(), panel->frame().x() * kPictureScale,
                                     panel->frame().y() * kPictureScale);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
        return picture;
    }

    void present() {
        if (!frame) return;
        cairo_surface_t* surface = frame->surface();
        cairo_surface_flush(surface);
        SDL_UpdateTexture(texture, nullptr, cairo_image_surface_get_data(surface),
                          cairo_image_surface_get_stride(surface));
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    bool animating() const {
        auto root = Window::keyWindow();
        if (root && animates(*root->layer())) return true;
        return panelShown && panel && animates(*panel->layer());
    }

    // Draws when something may have changed; the window's picture changes only with the frame.
    void tick(bool force) {
        const TimePoint now = RunLoop::now();
        const bool due = force || dirty || animating() ||
                         toSeconds(now - lastDraw) >= kIdleCheckInterval;
        if (!due) return;
        const bool exposed = dirty;
        dirty = false;
        lastDraw = now;
        Bitmap next = render();
        if (frame && samePixels(*frame, next)) {
            if (exposed || force) present();
            return;
        }
        frame = std::move(next);
        present();
    }
};

std::unique_ptr<DesktopWindow> DesktopWindow::open(const Options& options, std::string* error) {
    auto fail = [error](const std::string& what) -> std::unique_ptr<DesktopWindow> {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no display for the window");
    // Without a display SDL may settle for a driver that shows nothing; only asked for by name
    // (SDL_VIDEODRIVER) is that a window.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (error) *error = "no display for the window (DISPLAY and WAYLAND_DISPLAY are unset)";
        return nullptr;
    }
    auto state = std::make_unique<State>();

    int zoom = options.zoom.value_or(kPictureScale);
    if (!options.zoom) {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h < kPixelHeight) zoom = 1;
    }
    zoom = std::max(1, zoom);
    const int x = options.position ? static_cast<int>(options.position->x) : SDL_WINDOWPOS_CENTERED;
    const int y = options.position ? static_cast<int>(options.position->y) : SDL_WINDOWPOS_CENTERED;
    state->window = SDL_CreateWindow(options.title.c_str(), x, y,
                                     static_cast<int>(Screen::kWidth) * zoom,
                                     static_cast<int>(Screen::kHeight) * zoom,
                                     SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!state->window) return fail("the window could not be made");
    state->renderer = SDL_CreateRenderer(state->window, -1, 0);
    if (!state->renderer) state->renderer = SDL_CreateRenderer(state->window, -1, SDL_RENDERER_SOFTWARE);
    if (!state->renderer) return fail("the window cannot be drawn");
    // Mouse positions arrive in the picture's pixels whatever the window's size.
    SDL_RenderSetLogicalSize(state->renderer, kPixelWidth, kPixelHeight);
    state->texture = SDL_CreateTexture(state->renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, kPixelWidth, kPixelHeight);
    if (!state->texture) return fail("the window's picture could not be made");
    SDL_StartTextInput();

    std::unique_ptr<DesktopWindow> desktop(new DesktopWindow(std::move(state)));
    DesktopWindow* self = desktop.get();
    // The timer dies with the window (invalidated in the destructor), so `self` outlives it.
    desktop->timer_ = Timer::scheduleRepeating(kPumpInterval, [self](Timer&) { self->pump(); });
    desktop->redraw();
    return desktop;
}

DesktopWindow::DesktopWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

DesktopWindow::~DesktopWindow() {
    if (timer_) timer_->invalidate();
    SDL_StopTextInput();
}

void DesktopWindow::setPanel(std::shared_ptr<View> panel) {
    state_->panel = std::move(panel);
    if (!state_->panel) state_->panelShown = false;
    state_->dirty = true;
}

bool DesktopWindow::isPanelShown() const { return state_->panelShown; }

void DesktopWindow::showPanel(bool shown) {
    state_->panelShown = shown && state_->panel;
    state_->press.reset();
    state_->dirty = true;
}

void DesktopWindow::pump() {
    SDL_Event event;
    bool panelToggle = false;
    while (SDL_PollEvent(&event)) {
        state_->handle(event, panelToggle);
        if (panelToggle) {
            showPanel(!state_->panelShown);
            panelToggle = false;
        }
    }
    state_->tick(false);
}

void DesktopWindow::redraw() { state_->tick(true); }

const Bitmap* DesktopWindow::lastFrame() const { return state_->frame ? &*state_->frame : nullptr; }

unsigned int DesktopWindow::windowId() const { return SDL_GetWindowID(state_->window); }

}  // namespace kit
