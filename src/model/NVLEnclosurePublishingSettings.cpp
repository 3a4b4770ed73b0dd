#include "model/NVLEnclosurePublishingSettings.h"
