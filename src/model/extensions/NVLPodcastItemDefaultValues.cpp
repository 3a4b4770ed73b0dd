#include "model/extensions/NVLPodcastItemDefaultValues.h"
