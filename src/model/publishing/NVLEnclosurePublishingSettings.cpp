#include "model/publishing/NVLEnclosurePublishingSettings.h"
