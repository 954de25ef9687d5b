#include "account/messages/TWMyMessageViewController.h"

void TWMyMessageViewController::viewDidLoad() { setTitle("TWMyMessageViewController"); }
