#include "model/NVLFeedChannelViewSettings.h"
