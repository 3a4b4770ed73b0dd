#include "model/NVLPodcastItemViewSettings.h"
