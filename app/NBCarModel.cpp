#include "app/NBCarModel.h"
