#include "model/NVLFileExportServerSettings.h"
