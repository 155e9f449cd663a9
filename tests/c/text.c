/* The text, box, read-back, palette and layout parts of the public header compile as C11;
 * their inline helpers refuse a NULL plane, cell or context without crashing. */
#include <glyphane/glyphane.h>

/* Gathers its arguments into a va_list, because gxplane_vprintf_prep takes one, and returns 0 when
   the result is "x7", so that main can add it to its failure count. The string is heap memory that
   the caller must free. */
static int printf_null(const char* fmt, ...) {
  va_list va;
  va_start(va, fmt);
  char* s = gxplane_vprintf_prep(fmt, va);
  va_end(va);
  /* The NULL test has to come first, since strcmp on NULL is undefined. free accepts NULL, so the
     failing path needs no branch of its own. */
  int ok = s != NULL && strcmp(s, "x7") == 0;
  free(s);
  return !ok;
}

int main(void) {
  /* Each wrong result adds to this count, so one failure does not hide the later checks. The final
     comparison turns the count into 0 or 1. */
  int failed = 0;
  gxcell c;
  gxcell_init(&c);
  failed += gxplane_putc(NULL, &c) != -1;
  failed += gxplane_putchar(NULL, 'a') != -1;
  failed += gxplane_putstr(NULL, "abc") != -1;
  failed += gxplane_putstr_aligned(NULL, 0, GXALIGN_CENTER, "abc") != -1;
  failed += gxplane_putstr_stained(NULL, "abc") != -1;
  failed += gxplane_putwstr(NULL, L"abc") != -1;
  failed += gxplane_putwc(NULL, L'a') != -1;
  /* 0x110000 is one past the largest Unicode scalar value. */
  failed += gxplane_pututf32_yx(NULL, 0, 0, 0x110000) != -1;
  failed += gxplane_putwc_utf32(NULL, NULL, NULL) != -1;
  failed += gxplane_printf(NULL, "%d", 1) != -1;
  failed += gxplane_printf_yx(NULL, 0, 0, "%d", 1) != -1;
  failed += gxplane_printf_aligned(NULL, 0, GXALIGN_LEFT, "%d", 1) != -1;
  failed += gxplane_printf_stained(NULL, "%d", 1) != -1;
  /* An empty string measures one column, not zero, as utf8_egc_len also reports. */
  failed += gxstrwidth("ab") != 2 || gxstrwidth("") != 1;
  failed += printf_null("%c%d", 'x', 7);
  failed += gxplane_hline(NULL, NULL, 1) != -1 || gxplane_vline(NULL, &c, 1) != -1;
  failed += gxplane_box_sized(NULL, &c, &c, &c, &c, &c, &c, 2, 2, 0) != -1;
  failed += gxplane_perimeter(NULL, &c, &c, &c, &c, &c, &c, 0) != -1;
  failed += gxplane_rounded_box_sized(NULL, 0, 0, 2, 2, 0) != -1;
  failed += gxplane_perimeter_rounded(NULL, 0, 0, 0) != -1;
  failed += gxplane_double_box(NULL, 0, 0, 2, 2, GXBOX_NO_TOP | GXBOX_GRAD_LEFT) != -1;
  failed += gxplane_at_yx(NULL, 0, 0, NULL, NULL) != NULL;
  failed += gxplane_contents(NULL, 0, 0, 0, 0) != NULL;
  failed += gxplane_as_rgba(NULL, GXBLIT_2x1, 0, 0, 0, 0, NULL, NULL) != NULL;
  gxpalette pal = {{0}};
  /* The outputs start at 9, so a read that writes nothing cannot match the expected 1, 2 and 3. */
  unsigned r = 9, g = 9, b = 9;
  failed +=
      gxpalette_set_rgb8(&pal, 256, 1, 2, 3) != -1 || gxpalette_set_rgb8(NULL, 0, 1, 2, 3) != -1;
  failed += gxpalette_set_rgb8(&pal, 255, 1, 2, 3) != 0;
  failed += gxpalette_get_rgb8(&pal, 255, &r, &g, &b) != 0 || r != 1 || g != 2 || b != 3;
  failed += glyphane_canutf8(NULL) || glyphane_canfade(NULL) || glyphane_canbraille(NULL);
  failed += glyphane_canpixel(NULL) || gxcapability_canchangecolor(NULL);
  failed += glyphane_mice_disable(NULL) != -1;
  /* Starting from another mode shows that the parser really stored GXSCALE_STRETCH. */
  gxscale_e mode = GXSCALE_NONE;
  failed += glyphane_lex_scalemode("stretch", &mode) != 0 || mode != GXSCALE_STRETCH;
  failed += strcmp(glyphane_str_scalemode(GXSCALE_SCALE_HIRES), "scalehi") != 0;
  failed += gxplane_puttext(NULL, 0, GXALIGN_LEFT, "abc", NULL) != -1;
  return failed != 0;
}
