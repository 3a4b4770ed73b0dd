#include "model/feed/NVLSharedFeedAttributes.h"
