// offline-context.h: a context record without a terminal, for tests, benchmarks and
// fuzzers of planes, piles and frames. Needs no test framework.
#pragma once

#include "internal.h"

// A context whose standard plane is the rows x cols terminal less the margins; null when
// the record, its locks or the standard plane cannot be made.
glyphane* offline_context(int rows, int cols, int margin_t = 0, int margin_r = 0, int margin_b = 0,
                          int margin_l = 0);
// Destroys every plane, the last frame, the output buffer and the escape table, and frees
// the context. Null is ignored.
void offline_context_free(glyphane* gx);

// Lets the context write frames: into out (say /dev/null), for a terminal of rows x cols.
// 0, or -1 when the output buffer cannot be made.
int offline_frames_to(glyphane* gx, int rows, int cols, FILE* out);

// Gives the description the console's escapes and those the library composes from them,
// as a started context has, with UTF-8 and bold, italic and underline; appsync adds the
// synchronized-update pair. 0, or -1 when the table cannot grow.
int offline_console_terminal(tinfo* ti, bool appsync = false);
