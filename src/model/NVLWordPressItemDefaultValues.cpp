#include "model/NVLWordPressItemDefaultValues.h"
