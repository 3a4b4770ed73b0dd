#include "model/NVLPodcastIndexFunding.h"
