#include "model/NVLSpotifyChannelAttributes.h"
