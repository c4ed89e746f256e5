#include "files/paths.h"
#include "markdown/scanners.h"
