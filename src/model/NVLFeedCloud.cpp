#include "model/NVLFeedCloud.h"
