#include "model/changes/NVLLibraryChangeSet.h"
