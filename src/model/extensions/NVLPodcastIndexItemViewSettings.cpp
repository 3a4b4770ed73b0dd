#include "model/extensions/NVLPodcastIndexItemViewSettings.h"
