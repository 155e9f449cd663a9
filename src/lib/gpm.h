// gpm.h: the console-mouse (GPM) interface. There is no console-mouse daemon connection in
// this build: the calls fail and the description's gpmfd stays -1.
#pragma once

#include <glyphane/glyphane.h>

struct tinfo;

// -1: no console-mouse connection can be made.
[[nodiscard]] int gpm_connect(tinfo* ti);
// -1: nothing to read.
[[nodiscard]] int gpm_read(tinfo* ti);
// -1: nothing to close.
int gpm_close(tinfo* ti);
// The console-mouse library's version for the banner: "n/a".
[[nodiscard]] const char* gpm_version(void);
