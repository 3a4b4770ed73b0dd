#include "model/extensions/NVLMediaItemDefaultValues.h"
