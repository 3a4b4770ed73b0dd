#include "model/NVLSparkleItemEnclosure.h"
