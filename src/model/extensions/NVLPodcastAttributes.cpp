#include "model/extensions/NVLPodcastAttributes.h"
