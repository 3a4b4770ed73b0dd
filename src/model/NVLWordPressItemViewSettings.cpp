#include "model/NVLWordPressItemViewSettings.h"
