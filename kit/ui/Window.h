#pragma once
// The window: the root of the view tree on screen, 320 x 568 points, showing the view of its
// root view controller. The last window made key is the key window; alerts show on it and the
// interaction helpers tap into it. Main thread only.
#include <memory>

#include "kit/ui/View.h"

namespace kit {

class ViewController;

class Window : public View {
public:
    explicit Window(const Rect& frame);
    Window();
    ~Window() override;

    // The root screen's view fills the window. Its appearance callbacks run from the run loop,
    // after the call that set it.
    const std::shared_ptr<ViewController>& rootViewController() const {
        return rootViewController_;
    }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();

private:
    std::shared_ptr<ViewController> rootViewController_;
};

}  // namespace kit
