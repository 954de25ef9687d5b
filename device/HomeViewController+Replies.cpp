#include "device/HomeViewController.h"
