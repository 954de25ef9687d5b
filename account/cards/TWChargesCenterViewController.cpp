#include "account/cards/TWChargesCenterViewController.h"

void TWChargesCenterViewController::viewDidLoad() { setTitle("TWChargesCenterViewController"); }
