// visual-details.h: the media operation table through which the core reaches the media
// library, and the core's dispatch into it. The visuals themselves live in visual.cpp too.
#pragma once

#include <ctime>

#include "internal.h"

struct gxvisual;
struct gxvisual_options;
struct blitset;
struct blitterargs;

// The media operation table. The media library copies its own over the core's exported
// visual_implementation before a context starts; a program that starts the core directly
// runs with every slot empty, and each dispatcher then does what its comment says.
struct gxvisual_implementation {
  int (*visual_init)(int loglevel);     // empty: start-up succeeds
  void (*visual_printbanner)(fbuf* f);  // empty: no banner line
  int (*visual_blit)(gxvisual* ncv, unsigned rows, unsigned cols, gxplane* n, const blitset* bset,
                     const blitterargs* barg);
  gxvisual* (*visual_create)(void);
  gxvisual* (*visual_from_file)(const char* fname);
  void (*visual_details_seed)(gxvisual* ncv);
  int (*visual_decode)(gxvisual* ncv);       // 0 a frame, 1 the end, -1 error
  int (*visual_decode_loop)(gxvisual* ncv);  // 0 a frame, 1 wrapped around, -1 error
  // The streamer callback takes the visual, the options, the frame's time (monotonic
  // clock) and the user pointer; non-zero stops the stream.
  int (*visual_stream)(glyphane* gx, gxvisual* ncv, float timescale,
                       int (*streamer)(gxvisual*, gxvisual_options*, const struct timespec*, void*),
                       const gxvisual_options* vopts, void* curry);
  gxplane* (*visual_subtitle)(gxplane* parent, const gxvisual* ncv);
  int rowalign;  // 0: rows are exactly 4 x width bytes
  int (*visual_resize)(gxvisual* ncv, unsigned rows, unsigned cols);
  void (*visual_destroy)(gxvisual* ncv);
  bool canopen_images;
  bool canopen_videos;
};

// The core's one exported datum: all empty at load.
extern "C" GXAPI gxvisual_implementation visual_implementation;

// The media library's start-up at the given log level: its result, 0 without one.
[[nodiscard]] int gxvisual_init(int loglevel);

// The media library's line of the start-up banner; nothing without one.
void gxvisual_printbanner(fbuf* f);
