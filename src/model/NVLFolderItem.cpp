#include "model/NVLFolderItem.h"
