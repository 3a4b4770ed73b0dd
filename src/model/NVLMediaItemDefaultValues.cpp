#include "model/NVLMediaItemDefaultValues.h"
