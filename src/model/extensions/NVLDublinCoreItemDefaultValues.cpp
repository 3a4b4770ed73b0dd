#include "model/extensions/NVLDublinCoreItemDefaultValues.h"
