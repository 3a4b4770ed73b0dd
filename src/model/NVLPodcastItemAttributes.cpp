#include "model/NVLPodcastItemAttributes.h"
