#pragma once
// The base of everything must not reach a feature.
#include "documents/y.h"
