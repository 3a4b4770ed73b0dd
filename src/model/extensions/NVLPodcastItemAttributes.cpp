#include "model/extensions/NVLPodcastItemAttributes.h"
