#include "model/weblog/NVLWeblog.h"
