#include "model/extensions/NVLPodcastChannelAttributes.h"
