#include "model/extensions/NVLSparkleItemDefaultValues.h"
