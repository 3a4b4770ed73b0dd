#include "model/NVLAmazonS3ServerSettings.h"
