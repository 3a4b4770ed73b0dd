#include "model/NVLSparkleFeedSettings.h"
