#include "model/NVLMediaItemAttributes.h"
