#include "model/NVLPodcastItemImageUpload.h"
