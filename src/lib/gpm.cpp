// gpm.cpp: the console-mouse (GPM) stand-ins; mouse reports arrive from the terminal instead.
#include "gpm.h"

int gpm_connect(tinfo*) { return -1; }

int gpm_read(tinfo*) { return -1; }

int gpm_close(tinfo*) { return -1; }

const char* gpm_version(void) { return "n/a"; }
