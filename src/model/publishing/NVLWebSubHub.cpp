#include "model/publishing/NVLWebSubHub.h"
