#include "model/NVLPodcastItemDefaultValues.h"
