#include "model/NVLPingService.h"
