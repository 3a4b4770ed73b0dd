#include "model/extensions/NVLPodcastCategory.h"
