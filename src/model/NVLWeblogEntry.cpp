#include "model/NVLWeblogEntry.h"
