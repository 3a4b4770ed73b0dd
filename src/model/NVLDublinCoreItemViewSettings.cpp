#include "model/NVLDublinCoreItemViewSettings.h"
