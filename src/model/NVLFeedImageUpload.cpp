#include "model/NVLFeedImageUpload.h"
