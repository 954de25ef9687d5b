#include "app/store/NBCarModel.h"
