#include "account/settings/TWInstallViewController.h"

void TWInstallViewController::viewDidLoad() { setTitle("TWInstallViewController"); }
