#include "platform/window.h"
#include "engine.h"
