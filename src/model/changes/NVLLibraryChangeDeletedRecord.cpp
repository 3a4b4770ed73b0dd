#include "model/changes/NVLLibraryChangeDeletedRecord.h"
