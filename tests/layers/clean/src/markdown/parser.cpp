/*
 * Pairs two real includes with a string that only looks like one.
 */
#include "scanners.h"
#include "entity_table.inc"
const char* example = "#include \"main.h\"";
