/* Direct mode's interface from C: the refusals that need no terminal and the header's
 * inlines. Returns the number of failed checks. */
#include <glyphane/direct.h>

int main(void) {
  int failed = 0;
  gxinput ni;
  failed += gxdirect_stop(NULL) != 0;
  failed += gxdirect_get_blocking(NULL, &ni) != (uint32_t)-1;
  failed += gxdirect_set_fg_rgb8(NULL, 256, 0, 0) != -1;
  failed += gxdirect_set_bg_rgb8(NULL, 1, 2, 3) != -1;
  failed += gxdirect_channels(NULL) != 0;
  failed += !gxdirect_fg_default_p(NULL) || !gxdirect_bg_default_p(NULL);
  failed += gxdirect_fg_palindex_p(NULL) || gxdirect_bg_palindex_p(NULL);
  failed += gxdirect_putstr(NULL, 0, "x") != -1;
  failed += gxdirect_printf_aligned(NULL, 0, GXALIGN_CENTER, "%d", 1) != -1;
  failed += gxdirect_rounded_box(NULL, 0, 0, 0, 0, 3, 3, 0) != -1;
  failed += gxdirect_readline(NULL, "> ") != NULL;
  failed += gxdirect_raster_frame(NULL, NULL, GXALIGN_LEFT) != -1;
  failed += gxdirect_render_frame(NULL, "x.png", GXBLIT_DEFAULT, GXSCALE_NONE, -1, 0) != NULL;
  failed += gxdirectf_from_file(NULL, "x.png") != NULL;
  gxdirectf_free(NULL);
  return failed;
}
