/*
 * The status bar style and hidden flag live in file-level globals shared by every caller; the
 * setters only record the value.
 */
#include "kit/ui/Screen.h"

namespace kit {

namespace {
StatusBarStyle gStyle = StatusBarStyle::Default;
bool gHidden = false;
}  // namespace

StatusBarStyle Screen::statusBarStyle() { return gStyle; }
void Screen::setStatusBarStyle(StatusBarStyle style) { gStyle = style; }
bool Screen::isStatusBarHidden() { return gHidden; }
void Screen::setStatusBarHidden(bool hidden) { gHidden = hidden; }

}  // namespace kit
