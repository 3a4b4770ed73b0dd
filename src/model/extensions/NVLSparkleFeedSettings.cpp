#include "model/extensions/NVLSparkleFeedSettings.h"
