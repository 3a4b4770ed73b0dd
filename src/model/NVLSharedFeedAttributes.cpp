#include "model/NVLSharedFeedAttributes.h"
