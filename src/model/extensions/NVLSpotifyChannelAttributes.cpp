#include "model/extensions/NVLSpotifyChannelAttributes.h"
