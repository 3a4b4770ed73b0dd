#include "model/feed/NVLItemSettings.h"
