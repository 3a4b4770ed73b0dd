#include "model/NVLSparkleItemViewSettings.h"
