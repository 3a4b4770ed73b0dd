#include "model/NVLFolder.h"
