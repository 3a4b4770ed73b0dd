#include "model/extensions/NVLPodcastIndexFunding.h"
