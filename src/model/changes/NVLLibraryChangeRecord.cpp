#include "model/changes/NVLLibraryChangeRecord.h"
