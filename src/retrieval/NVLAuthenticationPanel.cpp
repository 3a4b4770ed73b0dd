#include "retrieval/NVLAuthenticationPanel.h"
