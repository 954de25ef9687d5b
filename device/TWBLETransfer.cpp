#include "device/TWBLETransfer.h"
