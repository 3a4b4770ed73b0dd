#include "model/NVLFeedImage.h"
