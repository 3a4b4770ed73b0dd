#include "model/NVLLibrary.h"
