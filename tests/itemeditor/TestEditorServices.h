#pragma once

#include "../TestEditorServices.h"
#include "../WidgetTestServices.h"

// Questions as the application asks them: a window-modal alert over the asking widget's window.
using WidgetAlertInteraction = WidgetTestServices;
