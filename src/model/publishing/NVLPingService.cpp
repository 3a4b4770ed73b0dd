#include "model/publishing/NVLPingService.h"
