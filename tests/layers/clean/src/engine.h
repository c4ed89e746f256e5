#pragma once
#include "platform/window.h"
#include "text/utf8.h"
