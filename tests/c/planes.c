/* The plane and pile part of the public header compiles as C11: the alignment rule, the
 * options record and the inline helpers, which a NULL plane or context must not crash. */
#include <glyphane/glyphane.h>

int main(void) {
  int failed = 0;
  failed += glyphane_align(41, GXALIGN_CENTER, 10) != 15;
  failed += glyphane_align(10, GXALIGN_RIGHT, 3) != 7;
  failed += glyphane_align(10, GXALIGN_LEFT, 3) != 0;
  failed += glyphane_align(10, GXALIGN_UNALIGNED, 3) != -2147483647;
  gxplane_options opts = {.rows = 2, .cols = 3, .flags = GXPLANE_OPTION_FIXED};
  failed += opts.rows != 2 || opts.resizecb != NULL;
  failed += gxplane_create(NULL, &opts) != NULL;
  failed += gxplane_dim_y(NULL) != 0 || gxplane_dim_x(NULL) != 0;
  failed += gxplane_move_rel(NULL, 1, 1) != -1;
  failed += gxplane_move_top(NULL) != -1 || gxplane_move_bottom(NULL) != -1;
  failed += gxplane_move_family_top(NULL) != -1;
  failed += gxplane_resize_simple(NULL, 1, 1) != -1;
  failed += glyphane_stdplane(NULL) != NULL;
  int (*cb)(gxplane*) = gxplane_resize_marginalized;
  failed += cb == NULL;
  gxpalette pal = {{0}};
  failed += pal.chans[255] != 0;
  return failed != 0;
}
