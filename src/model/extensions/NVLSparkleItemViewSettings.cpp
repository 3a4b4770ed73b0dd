#include "model/extensions/NVLSparkleItemViewSettings.h"
