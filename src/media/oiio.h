// oiio.h: the media library's operations, filled into the media operation table. oiio.cpp
// holds those that call OpenImageIO (a visual's media state, decoding, scaling, the banner
// line), oiio-indep.cpp those that need only the core (creation, the blit hand-off,
// streaming), shim.cpp the table and the two exported start-up entry points.
#pragma once

#include "visual-details.h"

struct blitset;
struct blitterargs;

// The table the start-up entry points copy over the core's visual_implementation.
extern const gxvisual_implementation local_visual_implementation;

// Copies local_visual_implementation over the core's table (before a context starts).
void oiio_install(void);

// ---- oiio.cpp ----

// Start-up at the given log level: 0.
int oiio_init(int loglevel);
// Appends "openimageio MAJOR.MINOR.PATCH\r\n", the version built against.
void oiio_printbanner(fbuf* f);
// A visual holding the file's first frame, or null with nothing left allocated.
gxvisual* oiio_from_file(const char* filename);
// Decodes the next frame: 0 a frame, 1 no further frame (the pixels as they were), -1 on
// error (the pixels as they were). -1 for visuals that hold no file.
int oiio_decode(gxvisual* ncv);
// oiio_decode, going back to the first frame at the end: then 1 with that frame decoded.
int oiio_decode_loop(gxvisual* ncv);
// Told that the core replaced the visual's pixels.
void oiio_details_seed(gxvisual* ncv);
// Scales the visual's pixels to rows x cols. 0 (also when already that size), or -1 with
// the visual unchanged.
int oiio_resize(gxvisual* ncv, unsigned rows, unsigned cols);
// Scales the source rectangle of bargs to rows x cols and blits it onto n. 0 or -1.
int oiio_blit(gxvisual* ncv, unsigned rows, unsigned cols, gxplane* n, const blitset* bset,
              const blitterargs* bargs);
// Frees the visual, its media state and its pixels when owned; null does nothing.
void oiio_destroy(gxvisual* ncv);
// A zeroed media state, or null when memory runs out.
gxvisual_details* oiio_details_init(void);
// Closes the file and frees the state; null does nothing.
void oiio_details_destroy(gxvisual_details* deets);

// ---- oiio-indep.cpp ----

// A zeroed visual with a zeroed media state, or null.
gxvisual* oiio_create(void);
// Calls the row's blit on leny x lenx pixels of data (linesize bytes a row): -1 when it
// fails (or the row has none), else 0.
int oiio_blit_dispatch(gxplane* n, const blitset* bset, int linesize, const void* data, int leny,
                       int lenx, const blitterargs* bargs);
// Plays the visual's remaining frames: blits each (the first onto the plane the options
// give or make, the later ones onto the plane the first was drawn on), then hands it to
// streamer. 0 after the last frame, the streamer's non-zero result, or -1; a plane the
// stream made is destroyed when it ends.
int oiio_stream(glyphane* gx, gxvisual* ncv, float timescale, gxstreamcb streamer,
                const gxvisual_options* vopts, void* curry);
