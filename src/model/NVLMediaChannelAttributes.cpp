#include "model/NVLMediaChannelAttributes.h"
