#include "model/NVLPodcastChapterImageUpload.h"
