#include "model/NVLPodcastChannelAttributes.h"
