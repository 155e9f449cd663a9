/* The visual part of the public header compiles as C11 and links from C: visuals from memory,
 * their pixels, transforms and geometry without a context, the blitter names, the options
 * and geometry records and the streamer callback type. */
#include <glyphane/glyphane.h>

/* A streamer that stops at once. */
static int stop_at_once(gxvisual* ncv, gxvisual_options* vopts, const struct timespec* tspec,
                        void* curry) {
  (void)ncv;
  (void)vopts;
  (void)tspec;
  (void)curry;
  return 1;
}

int main(void) {
  int failed = 0;
  const uint32_t pixels[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu};
  gxvisual* v = gxvisual_from_rgba(pixels, 2, 8, 2);
  failed += v == NULL;
  uint32_t p = 0;
  failed += gxvisual_at_yx(v, 1, 0, &p) != 0 || p != 0xffff0000u;
  failed += gxvisual_set_yx(v, 2, 0, 0) != -1;
  failed += gxvisual_polyfill_yx(v, 0, 0, 0xff123456u) != 1;
  failed += gxvisual_resize_noninterpolative(v, 4, 4) != 0;
  failed += gxvisual_rotate(v, 0.0) != 0;
  gxvisual_options vo = {.scaling = GXSCALE_STRETCH,
                         .blitter = GXBLIT_2x2,
                         .flags = GXVISUAL_OPTION_NODEGRADE | GXVISUAL_OPTION_BLEND};
  gxvgeom geom = {0};
  failed += gxvisual_geom(NULL, v, &vo, &geom) != 0 || geom.pixy != 4 || geom.pixx != 4;
  failed += gxvisual_blit(NULL, v, &vo) != NULL;
  gxvisual_destroy(v);
  gxvisual_destroy(NULL);
  gxblitter_e b = GXBLIT_DEFAULT;
  failed += glyphane_lex_blitter("braille", &b) != 0 || b != GXBLIT_BRAILLE;
  failed += glyphane_str_blitter(GXBLIT_2x1) == NULL;
  failed += gxvisual_from_file("nothing") != NULL;
  failed += glyphane_canopen_images(NULL) || glyphane_canopen_videos(NULL);
  gxstreamcb cb = stop_at_once;
  failed += cb(NULL, &vo, NULL, NULL) != 1;
  failed += gxblit_rgba(pixels, 8, &vo) != -1; /* no target plane */
  return failed != 0;
}
