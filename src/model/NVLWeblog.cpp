#include "model/NVLWeblog.h"
