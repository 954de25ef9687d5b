#pragma once
// The storyboard "Main": the side-menu container with the dashboard as its first screen, the two
// menus, the first-run guide, the log-in screen and the message centre.
//
//   "SideMenuController"          the container, the dashboard as its root (the initial scene)
//   "HomeViewController"          the dashboard
//   "LeftMenuViewController", "RightMenuViewController"
//   "UserGuideVC"                 the first-run guide
//   "LoginViewController"         the log-in screen
//   "TWMyMessageViewController"   the message centre
//
// Main thread only; registering again replaces the scenes.
void registerMainStoryboard();
