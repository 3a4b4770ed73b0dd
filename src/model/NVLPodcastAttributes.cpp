#include "model/NVLPodcastAttributes.h"
