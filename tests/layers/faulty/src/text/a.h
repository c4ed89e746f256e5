#pragma once
#include "diff/b.h"
