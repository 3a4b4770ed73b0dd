#include "model/NVLPodcastTranscript.h"
