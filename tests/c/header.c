/* The public header compiles as C11 and its interface links from a C program. */
#include <glyphane/glyphane.h>

/* Exercises a few channel and cell inlines; returns the number of failed checks. */
static int check_inlines(void) {
  int failed = 0;
  uint32_t channel = 0;
  /* 256 is one above the largest component, and a refused call must leave the channel untouched. */
  failed += gxchannel_set_rgb8(&channel, 256, 0, 0) != -1 || channel != 0;
  failed += gxchannel_set_rgb8(&channel, 0x12, 0x34, 0x56) != 0 || channel != 0x40123456u;
  failed += gxchannel_set_alpha(&channel, GXALPHA_BLEND) != 0 ||
            gxchannel_alpha(channel) != GXALPHA_BLEND;
  uint64_t pair = gxchannels_combine(0x40ff0000u, 0);
  /* The first argument of gxchannels_combine becomes the high half, so reversing moves it to the
     low one. */
  failed += gxchannels_reverse(pair) != 0x0000000040ff0000ull;
  failed += gxchannels_set_bg_alpha(&pair, GXALPHA_HIGHCONTRAST) != -1;
  failed += gxchannels_set_bg_palindex(&pair, 7) != 0 || !gxchannels_bg_palindex_p(pair);

  gxcell c;
  gxcell_init(&c);
  gxcell_set_styles(&c, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  failed += gxcell_styles(&c) != (GXSTYLE_BOLD | GXSTYLE_ITALIC);
  /* Only the first character is loaded, so the result is 1 byte for "xy". The styles set above are
     replaced by underline. */
  failed += gxcell_prime(NULL, &c, "xy", GXSTYLE_UNDERLINE, pair) != 1;
  /* A failed load also drops the earlier glyph but keeps the style, which the check after
     gxcell_extract still finds. */
  failed += gxcell_load_char(NULL, &c, '\a') != -1 || c.gcluster != 0;
  failed += gxcell_load_char(NULL, &c, 'q') != 1 || gxcell_cols(&c) != 1;
  uint16_t style = 0;
  char* text = gxcell_extract(NULL, &c, &style, NULL);
  failed += text == NULL || strcmp(text, "q") != 0 || style != GXSTYLE_UNDERLINE;
  free(text);
  gxcell_release(NULL, &c);
  failed += c.gcluster != 0 || c.width != 0;
  return failed;
}

int main(void) {
  /* Taking the address makes the linker resolve gxlog without calling it. */
  int (*sink)(const char*, ...) = gxlog;
  return sink == NULL || check_inlines() != 0;
}
