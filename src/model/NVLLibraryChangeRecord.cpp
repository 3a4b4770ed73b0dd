#include "model/NVLLibraryChangeRecord.h"
