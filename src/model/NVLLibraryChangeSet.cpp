#include "model/NVLLibraryChangeSet.h"
