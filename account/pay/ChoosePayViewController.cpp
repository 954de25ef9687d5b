#include "account/pay/ChoosePayViewController.h"

void ChoosePayViewController::viewDidLoad() { setTitle("ChoosePayViewController"); }
