#pragma once
// A recharge the server did not accept, or whose report did not reach it: the hotline to call,
// with the order number when the screen is given one.
#include "account/pay/PayOutcomeViewController.h"

class PayFailureViewController : public PayOutcomeViewController {
public:
    PayFailureViewController() : PayOutcomeViewController("充值失败", false) {}
};
