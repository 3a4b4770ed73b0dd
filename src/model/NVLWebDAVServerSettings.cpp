#include "model/NVLWebDAVServerSettings.h"
