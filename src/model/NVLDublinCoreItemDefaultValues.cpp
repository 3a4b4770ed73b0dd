#include "model/NVLDublinCoreItemDefaultValues.h"
