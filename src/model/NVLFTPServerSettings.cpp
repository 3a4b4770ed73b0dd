#include "model/NVLFTPServerSettings.h"
