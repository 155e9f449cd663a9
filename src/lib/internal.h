// internal.h: the core's private records (context, piles, planes, render vector, raster state)
// and the small stream helpers shared by every area of the library.
#pragma once

#include <glyphane/glyphane.h>

#include "fbuf.h"
#include "logging.h"
