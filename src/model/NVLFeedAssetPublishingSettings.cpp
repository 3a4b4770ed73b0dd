#include "model/NVLFeedAssetPublishingSettings.h"
