#include "model/NVLServer.h"
