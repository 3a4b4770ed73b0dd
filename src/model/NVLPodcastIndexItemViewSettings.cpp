#include "model/NVLPodcastIndexItemViewSettings.h"
