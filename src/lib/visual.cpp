// visual.cpp: visuals and the dispatch through the media operation table; every dispatcher
// reads the exported table when it is called, so a table installed later is seen at once.
#include "visual-details.h"

gxvisual_implementation visual_implementation = {};

int gxvisual_init(int loglevel) {
  if (visual_implementation.visual_init == nullptr) {
    return 0;
  }
  return visual_implementation.visual_init(loglevel);
}

void gxvisual_printbanner(fbuf* f) {
  if (visual_implementation.visual_printbanner != nullptr) {
    visual_implementation.visual_printbanner(f);
  }
}
