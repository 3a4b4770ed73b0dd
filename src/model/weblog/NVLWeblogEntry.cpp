#include "model/weblog/NVLWeblogEntry.h"
