/*
 * Fills the storyboard "Main" with its scene factories, so that each registered name makes a new
 * screen whenever it is instantiated; the side-menu container is the scene the storyboard starts
 * with.
 */
#include "program/MainStoryboard.h"

#include <memory>

#include "account/login/LoginViewController.h"
#include "account/messages/TWMyMessageViewController.h"
#include "app/views/UserGuideViewController.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"

void registerMainStoryboard() {
    kit::Storyboard& main = kit::Storyboard::named("Main");
    main.registerScene("HomeViewController", [] { return std::make_shared<HomeViewController>(); });
    main.registerScene("SideMenuController", [] {
        // The container's factory looks up the dashboard by name each time it runs, so every
        // container gets a new dashboard, and a later registration of "HomeViewController" takes
        // effect.
        return std::make_shared<kit::SideMenuController>(
            kit::Storyboard::named("Main").instantiate("HomeViewController"));
    });
    main.registerScene("TWMyMessageViewController",
                       [] { return std::make_shared<TWMyMessageViewController>(); });
    registerLeftMenuScene();
    registerRightMenuScene();
    registerUserGuideScene();
    registerLoginScene();
    main.setInitialScene("SideMenuController");
}
