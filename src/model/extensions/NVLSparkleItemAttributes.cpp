#include "model/extensions/NVLSparkleItemAttributes.h"
