#include "model/NVLTranscriptPublishingSettings.h"
