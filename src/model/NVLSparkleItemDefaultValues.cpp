#include "model/NVLSparkleItemDefaultValues.h"
