// The desktop window on a real X server (Xvfb, started here on a free display): the app started
// as the program starts it, the guide swiped through and the log-in typed and tapped with
// synthetic mouse and keyboard events, and the window's pixels, read back from the X server,
// compared with the renderer's picture of the same screen.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "account/login/LoginViewController.h"
#include "account/pay/RemittanceInformationViewController.h"
#include "program/AppDelegate.h"
#include "program/Launch.h"
#include "program/WorldPanel.h"
#include "app/views/UserGuideViewController.h"
#include "device/dashboard/HomeViewController.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/render/Bitmap.h"
#include "kit/render/ViewRenderer.h"
#include "kit/services/Application.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "kit/window/DesktopWindow.h"
#include "tests/program/VirtualDisplay.h"
#include "tests/program/WindowPixels.h"
#include "tests/support/PrivateBus.h"

// SDL and the X and D-Bus libraries it loads keep a few allocations for the life of the process
// on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libX11\nleak:libxcb\nleak:libdbus\n";
}

namespace {

constexpr double kReplyTimeout = 10;

template <typename T>
std::shared_ptr<T> top() {
    auto container = kit::SideMenuController::shared();
    return container ? std::dynamic_pointer_cast<T>(container->topViewController()) : nullptr;
}

// `pixels` (0xRRGGBB values row by row, as readWindowPixels gives them) as an opaque bitmap.
kit::Bitmap bitmapOf(const std::vector<std::uint32_t>& pixels, int width, int height) {
    kit::Bitmap picture(width, height);
    cairo_surface_t* surface = picture.surface();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // An opaque 0xRRGGBB pixel is also Cairo's ARGB32 value with alpha 0xff.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) row[x] = 0xff000000u | pixels[static_cast<std::size_t>(y) * width + x];
    }
    cairo_surface_mark_dirty(surface);
    return picture;
}

// How many of the pixels of a full-size screen, taken every `step` pixels across and down, differ
// between `expected` and `shown` by more than 2 in a channel.
int differentPixels(const kit::Bitmap& expected, const kit::Bitmap& shown, int step) {
    int different = 0;
    for (int y = 0; y < 1136; y += step) {
        for (int x = 0; x < 640; x += step) {
            const auto a = expected.pixel(x, y);
            const auto b = shown.pixel(x, y);
            if (std::abs(a.red - b.red) > 2 || std::abs(a.green - b.green) > 2 ||
                std::abs(a.blue - b.blue) > 2)
                ++different;
        }
    }
    return different;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = nbtest::PrivateBus::findProgram("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs the package xvfb)";
        std::string error;
        ASSERT_TRUE(display_.start(xvfb, &error)) << error;
        ::setenv("DISPLAY", display_.name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        // The window itself keeps SDL from OpenGL; nothing here asks for it.
        ::unsetenv("SDL_RENDER_DRIVER");
        ::unsetenv("SDL_FRAMEBUFFER_ACCELERATION");

        world_ = startEmbeddedWorld({}, &error);
        ASSERT_TRUE(world_) << error;
        delegate_ = launchApplication();
        window_ = kit::DesktopWindow::open({"NuBrisa", 2, kit::Point{0, 0}}, &error);
        ASSERT_TRUE(window_) << error;
        window_->setPanel(makeWorldPanel(*world_));
        env_.runFor(0.5);
    }

    void TearDown() override {
        window_.reset();
        if (delegate_) kit::Application::shared().terminate();
        delegate_.reset();
        world_.reset();
    }

    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // Window pixels per point: 2 as the window opens, 1 once a test makes it smaller.
    double zoom_ = 2;

    void mouse(Uint32 type, kit::Point point) {
        SDL_Event event{};
        if (type == SDL_MOUSEMOTION) {
            event.motion.type = type;
            event.motion.windowID = window_->windowId();
            event.motion.state = SDL_BUTTON_LMASK;
            event.motion.x = static_cast<int>(point.x * zoom_);
            event.motion.y = static_cast<int>(point.y * zoom_);
        } else {
            event.button.type = type;
            event.button.windowID = window_->windowId();
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            event.button.x = static_cast<int>(point.x * zoom_);
            event.button.y = static_cast<int>(point.y * zoom_);
        }
        push(event);
    }

    // A click at a point of the screen (points), as the pointer gives it.
    void click(kit::Point point) {
        mouse(SDL_MOUSEBUTTONDOWN, point);
        mouse(SDL_MOUSEBUTTONUP, point);
        env_.runFor(0.1);
    }
    void clickOn(const std::shared_ptr<kit::View>& view) {
        ASSERT_TRUE(view);
        click(view->convertPointTo(view->bounds().center(), nullptr));
    }
    void drag(kit::Point from, kit::Point to) {
        mouse(SDL_MOUSEBUTTONDOWN, from);
        for (int i = 1; i <= 4; ++i) {
            mouse(SDL_MOUSEMOTION, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
            env_.runFor(1.0 / 60);
        }
        mouse(SDL_MOUSEBUTTONUP, to);
        env_.runFor(0.5);
    }
    void key(SDL_Keycode code, Uint16 modifiers = KMOD_NONE) {
        SDL_Event event{};
        event.key.type = SDL_KEYDOWN;
        event.key.windowID = window_->windowId();
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = code;
        event.key.keysym.mod = modifiers;
        push(event);
        env_.runFor(0.1);
    }
    void type(const std::string& text) {
        SDL_Event event{};
        event.text.type = SDL_TEXTINPUT;
        event.text.windowID = window_->windowId();
        ASSERT_LT(text.size(), sizeof event.text.text);
        std::copy(text.begin(), text.end(), event.text.text);
        push(event);
        env_.runFor(0.1);
    }

    // Runs until `done` holds: replies over loopback in real time, the rest in virtual time.
    bool waitFor(const std::function<bool()>& done) {
        for (int step = 0; step < 300 && !done(); ++step) {
            env_.runUntil(done, 0.005);
            env_.runFor(0.1);
        }
        return done() || env_.runUntil(done, kReplyTimeout);
    }

    // Once the guide of the first start shows, the log-in screen in its place; null when either
    // never shows.
    std::shared_ptr<LoginViewController> showLogin() {
        if (!waitFor([] { return top<UserGuideViewController>() != nullptr; })) return nullptr;
        kit::SideMenuController::shared()->popToRootAndSwitchToViewController(
            kit::Storyboard::named("Main").instantiate("LoginViewController"), kit::Animated::No);
        if (!waitFor([] { return top<LoginViewController>() != nullptr; })) return nullptr;
        return top<LoginViewController>();
    }

    // The window's pixels as the X server holds them.
    std::optional<kit::Bitmap> grabWindow() {
        auto pixels = readWindowPixels(window_->windowId(), display_.name(), 640, 1136);
        if (!pixels) return std::nullopt;
        return bitmapOf(*pixels, 640, 1136);
    }

    kit::TaskEnvironment env_;
    kit::ScopedDataFolder data_;
    programtest::VirtualDisplay display_;
    std::unique_ptr<sim::World> world_;
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<kit::DesktopWindow> window_;
};

TEST_F(WindowTest, MouseAndKeyboardLogInAndTheWindowShowsTheRenderersPicture) {
    // The guide, swiped with the pointer from picture to picture.
    ASSERT_TRUE(waitFor([] { return top<UserGuideViewController>() != nullptr; }));
    auto guide = top<UserGuideViewController>();
    for (int page = 1; page < UserGuideViewController::kPageCount; ++page) {
        drag({260, 300}, {40, 300});
        EXPECT_EQ(guide->myPageControl()->currentPage(), page);
    }
    // The enter area on the last picture.
    click({160, 568 / 2 * 1.56 + 25});
    ASSERT_TRUE(waitFor([] { return top<LoginViewController>() != nullptr; }));

    auto login = top<LoginViewController>();
    clickOn(login->userName);
    ASSERT_TRUE(login->userName->isFirstResponder());
    type("13800138000");
    clickOn(login->passWord);
    ASSERT_TRUE(login->passWord->isFirstResponder());
    type("demo1234");
    EXPECT_EQ(login->userName->text(), "13800138000");
    EXPECT_EQ(login->passWord->text(), "demo1234");
    clickOn(login->loginBtn);
    ASSERT_TRUE(waitFor([] { return top<HomeViewController>() != nullptr; }));
    env_.runFor(1);

    // The dashboard standing still (its status polled every second, the same answers) is not
    // drawn again.
    env_.runFor(5);
    const auto idle = window_->framesDrawn();
    env_.runFor(10);
    EXPECT_EQ(window_->framesDrawn(), idle) << "frames drawn while nothing changed";
    // And nothing was missed: the last frame is what the screen shows now.
    ASSERT_TRUE(window_->lastFrame());
    const auto now = kit::ViewRenderer::render(*kit::Window::keyWindow(), 2);
    cairo_surface_flush(now.surface());
    cairo_surface_flush(window_->lastFrame()->surface());
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(now.surface()),
                          cairo_image_surface_get_data(window_->lastFrame()->surface()),
                          static_cast<std::size_t>(cairo_image_surface_get_stride(now.surface())) * 1136),
              0);

    // The window shows exactly what the renderer draws of the same screen.
    window_->redraw();
    auto expected = kit::ViewRenderer::render(*kit::Window::keyWindow(), 2);
    auto shown = grabWindow();
    ASSERT_TRUE(shown);
    const std::string folder = NB_TEST_OUTPUT_DIR;
    expected.writePNG(folder + "/window-dashboard-renderer.png");
    shown->writePNG(folder + "/window-dashboard-window.png");
    EXPECT_EQ(differentPixels(expected, *shown, 1), 0);

    // F1 brings the world's panel over the screen; a click there flips a switch and reaches
    // nothing of the app; Escape closes it.
    key(SDLK_F1);
    ASSERT_TRUE(window_->isPanelShown());
    click({160, 120 + 48 + 2 * 44 + 19});
    EXPECT_TRUE(world_->isServerFailing());
    EXPECT_TRUE(top<HomeViewController>());
    key(SDLK_ESCAPE);
    EXPECT_FALSE(window_->isPanelShown());
}

// The shared objects of this process whose path holds one of `names`.
std::vector<std::string> loadedLibraries(std::initializer_list<const char*> names) {
    std::vector<std::string> found;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return found;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        const std::string text(line);
        for (const char* name : names) {
            if (text.find(name) != std::string::npos &&
                std::find(found.begin(), found.end(), text) == found.end())
                found.push_back(text);
        }
    }
    std::fclose(maps);
    return found;
}

TEST_F(WindowTest, TheWindowIsDrawnWithoutOpenGL) {
    ASSERT_TRUE(waitFor([] { return top<UserGuideViewController>() != nullptr; }));
    window_->redraw();
    EXPECT_EQ(loadedLibraries({"libGL", "libEGL", "libOpenGL", "libLLVM", "libgallium", "_dri.so",
                               "swrast"}),
              std::vector<std::string>{});
    // What the window shows is still the renderer's picture.
    auto shown = grabWindow();
    ASSERT_TRUE(shown);
    auto expected = kit::ViewRenderer::render(*kit::Window::keyWindow(), 2);
    EXPECT_EQ(differentPixels(expected, *shown, 3), 0);
}

TEST_F(WindowTest, AStillScreenIsNotDrawnAgainAndACaretOnlyAtItsBlinks) {
    auto login = showLogin();
    ASSERT_TRUE(login);
    env_.runFor(2);

    // An animation that has ended but stays attached changes nothing either.
    kit::BasicAnimation fade("opacity");
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = 0.3;
    fade.removedOnCompletion = false;
    fade.fillMode = kit::FillMode::Forwards;
    login->view()->layer()->addAnimation(fade, "fade");
    env_.runFor(1);

    // Nothing changes: ten seconds of the loop's clock draw nothing.
    const auto still = window_->framesDrawn();
    env_.runFor(10);
    EXPECT_EQ(window_->framesDrawn(), still);

    // A field being edited: a frame at each blink of its caret, and only then.
    clickOn(login->userName);
    ASSERT_TRUE(login->userName->isCaretBlinking());
    type("138");
    if (auto shown = grabWindow()) shown->writePNG(std::string(NB_TEST_OUTPUT_DIR) + "/window-login-caret.png");
    env_.runFor(0.2);
    const auto editing = window_->framesDrawn();
    env_.runFor(10);
    const double blinks = 10 / kit::TextField::kCaretBlinkInterval;
    EXPECT_GE(window_->framesDrawn() - editing, blinks - 1);
    EXPECT_LE(window_->framesDrawn() - editing, blinks + 1);

    // Editing over, the caret stops and so does the drawing.
    key(SDLK_RETURN);
    ASSERT_FALSE(login->userName->isFirstResponder());
    EXPECT_FALSE(login->userName->isCaretBlinking());
    env_.runFor(0.5);
    const auto done = window_->framesDrawn();
    env_.runFor(10);
    EXPECT_EQ(window_->framesDrawn(), done);
}

TEST_F(WindowTest, AFormDoesNotMoveForAKeyboardTheWindowNeverDraws) {
    ASSERT_TRUE(waitFor([] { return top<UserGuideViewController>() != nullptr; }));
    auto details = kit::Storyboard::named("pay").instantiateAs<RemittanceInformationViewController>(
        "RemittanceInformationViewController");
    details->dict = kit::Value{{"orderId", "2016022800001"}, {"createTime", 1456617600000LL},
                               {"deviceName", "京B67890"}, {"amount", 80}, {"cardType", "5"},
                               {"status", "0"}, {"chargeType", "4"}};
    kit::SideMenuController::shared()->popToRootAndSwitchToViewController(details, kit::Animated::No);
    ASSERT_TRUE(waitFor([] { return top<RemittanceInformationViewController>() != nullptr; }));
    env_.runFor(1);
    const kit::Rect before = details->controlView->frame();
    for (const auto& field : {details->remittanceAmount, details->remittanceOrderNo}) {
        clickOn(field);
        ASSERT_TRUE(field->isFirstResponder());
        env_.runFor(0.5);
        EXPECT_EQ(details->controlView->frame(), before) << "nothing moves out of the way";
        type("12");
    }
    EXPECT_EQ(details->remittanceAmount->text(), "12");
    EXPECT_EQ(details->remittanceOrderNo->text(), "12") << "each click landed in its field";
    window_->redraw();
    auto shown = grabWindow();
    ASSERT_TRUE(shown);
    shown->writePNG(std::string(NB_TEST_OUTPUT_DIR) + "/window-remittance-editing.png");
}

TEST_F(WindowTest, AWindowOfHalfTheSizeShowsTheWholeScreenAndClicksLandWhereTheyShow) {
    auto login = showLogin();
    ASSERT_TRUE(login);
    env_.runFor(0.5);
    ASSERT_TRUE(login->isViewLoaded());
    SDL_Window* sdl = SDL_GetWindowFromID(window_->windowId());
    ASSERT_TRUE(sdl);
    SDL_SetWindowSize(sdl, 320, 568);
    ASSERT_TRUE(waitFor([sdl] {
        int width = 0, height = 0;
        SDL_GetWindowSize(sdl, &width, &height);
        return width == 320 && height == 568;
    }));
    zoom_ = 1;
    env_.runFor(0.5);
    window_->redraw();

    // The picture, scaled down, fills the window: compared point by point with the renderer's.
    auto pixels = readWindowPixels(window_->windowId(), display_.name(), 320, 568);
    ASSERT_TRUE(pixels);
    const auto expected = kit::ViewRenderer::render(*kit::Window::keyWindow(), 2);
    double difference = 0;
    for (int y = 0; y < 568; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint32_t shown = (*pixels)[static_cast<std::size_t>(y) * 320 + x];
            const auto a = expected.pixel(2 * x, 2 * y);
            difference += std::abs(static_cast<int>((shown >> 16) & 0xff) - a.red) +
                          std::abs(static_cast<int>((shown >> 8) & 0xff) - a.green) +
                          std::abs(static_cast<int>(shown & 0xff) - a.blue);
        }
    }
    EXPECT_LT(difference / (320 * 568 * 3), 8) << "the mean difference of a channel";
    bitmapOf(*pixels, 320, 568).writePNG(std::string(NB_TEST_OUTPUT_DIR) + "/window-half-size-login.png");

    // A click on the field as it shows in the small window edits that field.
    clickOn(login->passWord);
    EXPECT_TRUE(login->passWord->isFirstResponder());
    clickOn(login->userName);
    EXPECT_TRUE(login->userName->isFirstResponder());
}

TEST_F(WindowTest, TheKeyboardEditsTheFieldBeingEdited) {
    auto login = showLogin();
    ASSERT_TRUE(login);

    // Typing with no field being edited goes nowhere.
    type("lost");
    EXPECT_EQ(login->userName->text(), "");
    clickOn(login->userName);
    type("138001380009");
    key(SDLK_BACKSPACE);
    EXPECT_EQ(login->userName->text(), "13800138000");
    // Return gives the keyboard up, as the log-in's fields do.
    key(SDLK_RETURN);
    EXPECT_FALSE(login->userName->isFirstResponder());
}

// Tab and Shift-Tab on the log-in screen: the phone number, then the password, and round again;
// the return key is still the phone's.
TEST_F(WindowTest, TabMovesEditingBetweenTheLogInsFields) {
    auto login = showLogin();
    ASSERT_TRUE(login);
    env_.runFor(0.5);
    const auto editing = [] { return kit::View::firstResponder(); };

    key(SDLK_TAB);
    EXPECT_EQ(editing(), login->userName) << "with none edited, Tab starts at the first field";
    key(SDLK_TAB);
    EXPECT_EQ(editing(), login->passWord);
    key(SDLK_TAB);
    EXPECT_EQ(editing(), login->userName) << "round from the last to the first";
    key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_EQ(editing(), login->passWord) << "Shift-Tab round from the first to the last";
    key(SDLK_TAB, KMOD_RSHIFT);
    EXPECT_EQ(editing(), login->userName);

    // Return gives the keyboard up, as the log-in's fields do; it moves nowhere.
    key(SDLK_RETURN);
    EXPECT_EQ(editing(), nullptr);
    key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_EQ(editing(), login->passWord) << "with none edited, Shift-Tab starts at the last";
    key(SDLK_RETURN);
    EXPECT_EQ(editing(), nullptr);
}

// The phone number typed, Tab, the password typed: the password lands in its own field, shown
// as bullets, and the phone field, a number pad, never takes a letter.
TEST_F(WindowTest, ThePasswordTypedAfterTabGoesToThePasswordField) {
    auto login = showLogin();
    ASSERT_TRUE(login);
    env_.runFor(0.5);
    ASSERT_EQ(login->userName->keyboardType(), kit::KeyboardType::NumberPad);

    clickOn(login->userName);
    type("138abc00");
    type("1380-00");
    EXPECT_EQ(login->userName->text(), "13800138000") << "digits only";
    key(SDLK_TAB);
    ASSERT_TRUE(login->passWord->isFirstResponder());
    type("demo1234");
    EXPECT_EQ(login->userName->text(), "13800138000");
    EXPECT_EQ(login->passWord->text(), "demo1234");
    EXPECT_TRUE(login->passWord->isSecureTextEntry());
    EXPECT_EQ(login->passWord->displayText(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    window_->redraw();
    if (auto shown = grabWindow()) shown->writePNG(std::string(NB_TEST_OUTPUT_DIR) + "/window-login-tab.png");

    // And back: Shift-Tab, and letters still do not reach the phone field.
    key(SDLK_TAB, KMOD_LSHIFT);
    ASSERT_TRUE(login->userName->isFirstResponder());
    type("x");
    EXPECT_EQ(login->userName->text(), "13800138000");
    EXPECT_EQ(login->passWord->text(), "demo1234");
}

// The order is the screen's, whatever the order of the views: top to bottom, then left to right;
// fields a person cannot reach are passed over, and under an alert Tab reaches nothing.
TEST_F(WindowTest, TabFollowsTheLayoutAndPassesOverFieldsOutOfReach) {
    ASSERT_TRUE(waitFor([] { return top<UserGuideViewController>() != nullptr; }));
    auto root = kit::Window::keyWindow();
    ASSERT_TRUE(root);
    auto form = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});
    form->setBackgroundColor(kit::Color::whiteColor());
    auto field = [&form](kit::Rect frame) {
        auto made = std::make_shared<kit::TextField>(frame);
        made->setBorderStyle(kit::TextBorderStyle::Line);
        form->addSubview(made);
        return made;
    };
    // In the order of the views: the second row's right field, then fields out of reach, the
    // second row's left field and the first row.
    auto right = field({170, 200, 130, 35});
    auto hidden = field({20, 120, 280, 35});
    hidden->setHidden(true);
    auto below = field({20, 600, 280, 35});
    auto left = field({20, 200, 130, 35});
    auto disabled = field({20, 300, 280, 35});
    disabled->setEnabled(false);
    auto clipper = std::make_shared<kit::View>(kit::Rect{20, 350, 280, 40});
    clipper->setClipsToBounds(true);
    form->addSubview(clipper);
    auto clipped = std::make_shared<kit::TextField>(kit::Rect{0, 50, 280, 35});
    clipper->addSubview(clipped);
    auto first = field({20, 60, 280, 35});
    root->addSubview(form);
    env_.runFor(0.2);

    const auto editing = [] { return kit::View::firstResponder(); };
    const std::vector<std::shared_ptr<kit::View>> order = {first, left, right, first};
    for (const auto& expected : order) {
        key(SDLK_TAB);
        EXPECT_EQ(editing(), expected);
    }
    for (const auto& expected : {right, left, first}) {
        key(SDLK_TAB, KMOD_LSHIFT);
        EXPECT_EQ(editing(), expected);
    }
    // A field edited that is not in reach any more keeps its place in the order.
    ASSERT_TRUE(left->becomeFirstResponder());
    left->setHidden(true);
    key(SDLK_TAB);
    EXPECT_EQ(editing(), right);

    // An alert is modal: Tab moves no editing under it.
    auto alert = std::make_shared<kit::AlertView>("Alert", "", std::weak_ptr<kit::AlertViewDelegate>(), "OK",
                                                  std::vector<std::string>{});
    alert->show();
    env_.runFor(0.5);
    key(SDLK_TAB);
    EXPECT_EQ(editing(), right);
    ASSERT_TRUE(kit::Interaction::pressAlertButton(0));
    env_.runFor(0.5);
    form->removeFromSuperview();
}

}  // namespace
