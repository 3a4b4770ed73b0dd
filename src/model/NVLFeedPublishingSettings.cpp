#include "model/NVLFeedPublishingSettings.h"
