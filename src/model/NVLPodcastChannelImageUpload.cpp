#include "model/NVLPodcastChannelImageUpload.h"
