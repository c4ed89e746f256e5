#pragma once
// #include "engine.h" stays a comment.
/* #include "requests/dispatch.h" too. */
#include <expected>
