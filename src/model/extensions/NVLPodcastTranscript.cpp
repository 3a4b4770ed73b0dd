#include "model/extensions/NVLPodcastTranscript.h"
