#include "app/NBBaseDataModel.h"
