/*
 * Registers the pay storyboard's eight scenes by name. Each comes with a factory that makes a new
 * screen with make_shared every time the scene is asked for. Because of this, screens that call
 * shared_from_this, such as the paid-order details, work when created through here.
 */
#include "account/pay/PayStoryboard.h"

#include <memory>

#include "account/pay/ChoosePayViewController.h"
#include "account/pay/ChoosePayViewController1.h"
#include "account/pay/NetworkingfailureViewController.h"
#include "account/pay/PaidOrderDetailsViewController.h"
#include "account/pay/PayFailureViewController.h"
#include "account/pay/PaySucceedViewController.h"
#include "account/pay/RemittanceInformationViewController.h"
#include "account/pay/RemittanceViewController.h"
#include "kit/ui/Storyboard.h"

void registerPayStoryboard() {
    kit::Storyboard& pay = kit::Storyboard::named("pay");
    // The scene name is the lookup key and repeats the class name. Each factory call builds a
    // fresh screen with nothing carried over, so fields such as dict start empty.
    pay.registerScene("ChoosePayViewController",
                      [] { return std::make_shared<ChoosePayViewController>(); });
    pay.registerScene("ChoosePayViewController1",
                      [] { return std::make_shared<ChoosePayViewController1>(); });
    pay.registerScene("RemittanceViewController",
                      [] { return std::make_shared<RemittanceViewController>(); });
    pay.registerScene("RemittanceInformationViewController",
                      [] { return std::make_shared<RemittanceInformationViewController>(); });
    pay.registerScene("PaySucceedViewController",
                      [] { return std::make_shared<PaySucceedViewController>(); });
    pay.registerScene("PayFailureViewController",
                      [] { return std::make_shared<PayFailureViewController>(); });
    pay.registerScene("NetworkingfailureViewController",
                      [] { return std::make_shared<NetworkingfailureViewController>(); });
    pay.registerScene("PaidOrderDetailsViewController",
                      [] { return std::make_shared<PaidOrderDetailsViewController>(); });
}
