#include "model/extensions/NVLMediaItemViewSettings.h"
