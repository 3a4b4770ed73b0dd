#include "model/NVLFileUpload.h"
