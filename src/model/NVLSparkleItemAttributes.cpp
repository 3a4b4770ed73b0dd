#include "model/NVLSparkleItemAttributes.h"
