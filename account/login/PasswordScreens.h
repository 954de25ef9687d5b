#pragma once
// What the log-in, the password recovery and the password change share: the reply code, the
// form's pieces, and for the two pushed screens the navigation bar's back button and empty right
// item and the dark bar they appear under. The other account screens take their bars from here
// too: pushed ones the back button, the ones the left menu opens the menu button.
#include <functional>
#include <memory>
#include <string>

#include "app/views/TWTextField.h"
#include "kit/core/Value.h"
#include "kit/ui/Button.h"
#include "kit/ui/ViewController.h"

namespace passwordscreens {

// Left item: a clear 88 x 44 view holding a 40 x 44 button with the image "返回按钮.png" that
// calls `back`; title through Tools::setDisplayCustomTitleText_Navc; right item: an empty clear
// 88 x 44 view.
void installBar(kit::ViewController& screen, const std::string& title, std::function<void()> back);

// Left item: a clear 88 x 30 view holding a 30 x 30 button with the image "菜单" that toggles the
// side-menu container's left menu; title and right item as installBar.
void installMenuBar(kit::ViewController& screen, const std::string& title);

// Shows the navigation bar, black, under a light status bar.
void showDarkBar(kit::ViewController& screen);

// A form field at the row `y` of a 320-wide screen.
std::shared_ptr<TWTextField> makeField(double y, bool secure);
// A wide button at the row `y`.
std::shared_ptr<kit::Button> makeButton(const kit::Rect& frame);

// A reply's "message" as text; empty when it has none.
std::string replyMessage(const kit::Value& json);

// The view a toast goes on after `screen` has popped itself: the navigation controller's, so
// that the toast shows over the screen that comes back.
std::shared_ptr<kit::View> toastHost(kit::ViewController& screen);

}  // namespace passwordscreens
