#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
