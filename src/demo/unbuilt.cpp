// unbuilt.cpp: the demos this tree does not draw yet. Each is skipped (returns 0 without a
// render), so a demo string that names it still runs and its row reads SKIPPED.
#include "demo.h"

int jungle_demo(glyphane*) { return 0; }
int mojibake_demo(glyphane*) { return 0; }
int reel_demo(glyphane*) { return 0; }
int unicodeblocks_demo(glyphane*) { return 0; }
int witherworm_demo(glyphane*) { return 0; }
int xray_demo(glyphane*) { return 0; }
