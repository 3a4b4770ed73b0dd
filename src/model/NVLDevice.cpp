#include "model/NVLDevice.h"
