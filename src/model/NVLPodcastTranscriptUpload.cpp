#include "model/NVLPodcastTranscriptUpload.h"
