#include "model/NVLRootFolder.h"
