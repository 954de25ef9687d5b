#include "account/pay/NetworkingfailureViewController.h"

void NetworkingfailureViewController::viewDidLoad() { setTitle("NetworkingfailureViewController"); }
