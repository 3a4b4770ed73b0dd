#include "model/NVLPodcastIndexFeedTextEntry.h"
