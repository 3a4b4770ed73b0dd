#include "model/feed/NVLFeedChannelViewSettings.h"
