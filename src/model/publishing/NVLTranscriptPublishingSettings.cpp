#include "model/publishing/NVLTranscriptPublishingSettings.h"
