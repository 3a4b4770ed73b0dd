#include "model/NVLPodcastIndexTextEntry.h"
