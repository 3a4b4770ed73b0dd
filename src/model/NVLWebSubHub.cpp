#include "model/NVLWebSubHub.h"
