#include "model/extensions/NVLPodcastItemViewSettings.h"
