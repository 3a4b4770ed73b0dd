#include "model/NVLMediaItemViewSettings.h"
