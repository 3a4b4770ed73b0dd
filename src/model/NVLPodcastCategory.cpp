#include "model/NVLPodcastCategory.h"
