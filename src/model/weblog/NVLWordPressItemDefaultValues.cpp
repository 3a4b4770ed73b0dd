#include "model/weblog/NVLWordPressItemDefaultValues.h"
