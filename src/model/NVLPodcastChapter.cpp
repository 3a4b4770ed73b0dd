#include "model/NVLPodcastChapter.h"
