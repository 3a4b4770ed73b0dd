#include "model/extensions/NVLPodcastChapter.h"
