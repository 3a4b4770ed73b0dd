#include "model/NVLItemEnclosure.h"
