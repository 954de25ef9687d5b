#include "account/pay/PaidOrderDetailsViewController.h"

void PaidOrderDetailsViewController::viewDidLoad() { setTitle("PaidOrderDetailsViewController"); }
