#include "account/pay/ChoosePayViewController1.h"

void ChoosePayViewController1::viewDidLoad() { setTitle("ChoosePayViewController1"); }
