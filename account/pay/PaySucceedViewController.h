#pragma once
// The recharge the server accepted after a payment through the provider's app: the order, the
// time it was paid, the vehicle, the card and the amount paid, with the thanks and the hotline.
#include "account/pay/PayOutcomeViewController.h"

class PaySucceedViewController : public PayOutcomeViewController {
public:
    PaySucceedViewController() : PayOutcomeViewController("充值成功", true) {}
};
