#include "model/publishing/NVLImagePublishingSettings.h"
