#include "model/NVLItemSettings.h"
