#include "model/extensions/NVLDublinCoreItemViewSettings.h"
