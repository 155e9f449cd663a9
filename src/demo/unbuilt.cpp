// unbuilt.cpp: the demos this tree does not draw yet. Each is skipped (returns 0 without a
// render), so a demo string that names it still runs and its row reads SKIPPED.
#include "demo.h"

int box_demo(glyphane*) { return 0; }
int cobalt_demo(glyphane*) { return 0; }
int eagle_demo(glyphane*) { return 0; }
int fission_demo(glyphane*) { return 0; }
int intro(glyphane*) { return 0; }
int jungle_demo(glyphane*) { return 0; }
int kiosk_demo(glyphane*) { return 0; }
int lurcher_demo(glyphane*) { return 0; }
int mojibake_demo(glyphane*) { return 0; }
int normal_demo(glyphane*) { return 0; }
int outro(glyphane*) { return 0; }
int reel_demo(glyphane*) { return 0; }
int trans_demo(glyphane*) { return 0; }
int unicodeblocks_demo(glyphane*) { return 0; }
int view_demo(glyphane*) { return 0; }
int witherworm_demo(glyphane*) { return 0; }
int xray_demo(glyphane*) { return 0; }
int yield_demo(glyphane*) { return 0; }
int zoo_demo(glyphane*) { return 0; }
