#include "model/NVLSFTPServerSettings.h"
