#include "model/NVLItemEnclosureUpload.h"
