#include "model/NVLCategory.h"
