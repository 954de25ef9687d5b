#include "kit/store/Bundle.h"
