#include "model/NVLFeedChannelAttributes.h"
