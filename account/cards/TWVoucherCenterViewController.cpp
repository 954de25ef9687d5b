#include "account/cards/TWVoucherCenterViewController.h"

void TWVoucherCenterViewController::viewDidLoad() { setTitle("TWVoucherCenterViewController"); }
