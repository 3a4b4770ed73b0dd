#include "model/NVLImagePublishingSettings.h"
