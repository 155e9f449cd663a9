// banner.h: the banner a full context writes at start-up.
#pragma once

#include "internal.h"

// Appends the banner to f: the library, terminal and system, the standard plane's geometry,
// the colours, the compiler and library versions, the media back end's line and warnings
// about degraded output. Failed appends are ignored; always 0.
int init_banner(const glyphane* gx, fbuf* f);
