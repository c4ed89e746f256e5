#pragma once
#include "base/x.h"

#include "platform/linux/w.h"
