#include "model/NVLPodcastIndexChannelAttributes.h"
