#pragma once
#include "documents/open.h"
