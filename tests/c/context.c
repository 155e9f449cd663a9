/* The context's interface from C: the options record, refusals that need no terminal, the
 * margin parser, the version and the input inlines. Returns the number of failed checks. */
#include <glyphane/glyphane.h>

int main(void) {
  int failed = 0;
  glyphane_options opts;
  memset(&opts, 0, sizeof(opts));
  opts.flags = GXOPTION_KEEP_LOCALE | GXOPTION_SUPPRESS_BANNER;
  opts.margin_l = -1;
  failed += glyphane_core_init(&opts, NULL) != NULL;
  opts.margin_l = 0;
  opts.loglevel = (gxloglevel_e)8; /* a C caller can store any int here */
  failed += glyphane_core_init(&opts, NULL) != NULL;
  failed += glyphane_lex_margins("1,2,3,4", &opts) != 0;
  failed += opts.margin_t != 1 || opts.margin_r != 2 || opts.margin_b != 3 || opts.margin_l != 4;
  failed += glyphane_lex_margins("1,2", &opts) != -1;
  int major = 0, minor = 0, patch = 0, tweak = -1;
  glyphane_version_components(&major, &minor, &patch, &tweak);
  failed += major != 2 || minor != 4 || patch != 97 || tweak != 0;
  failed += strcmp(glyphane_version(), "2.4.97") != 0;
  failed += glyphane_stop(NULL) != 0;
  gxinput ni;
  ni.id = 0;
  failed += glyphane_get_blocking(NULL, &ni) != (uint32_t)-1 || ni.id != (uint32_t)-1;
  return failed;
}
