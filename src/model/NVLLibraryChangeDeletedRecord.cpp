#include "model/NVLLibraryChangeDeletedRecord.h"
