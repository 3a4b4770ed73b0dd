#include "model/NVLContentItemAttributes.h"
