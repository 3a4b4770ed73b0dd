#include "model/weblog/NVLWordPressItemViewSettings.h"
