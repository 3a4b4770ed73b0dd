#include "model/extensions/NVLPodcastIndexTextEntry.h"
