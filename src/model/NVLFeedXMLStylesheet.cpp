#include "model/NVLFeedXMLStylesheet.h"
