#include "requests/dispatch.h"
#include "platform/linux/window.h"
