#include "app/store/NBBaseDataModel.h"
