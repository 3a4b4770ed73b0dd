#include "model/NVLDublinCoreItemAttributes.h"
