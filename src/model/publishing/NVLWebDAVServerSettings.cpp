#include "model/publishing/NVLWebDAVServerSettings.h"
