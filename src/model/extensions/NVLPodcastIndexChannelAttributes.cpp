#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
