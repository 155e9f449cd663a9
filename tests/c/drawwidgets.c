/* The progress bar, plot, descriptor and subprocess plane and tabbed view part of the public header
 * compiles as C11: option records, callback types and calls that take null handles. */
#include <glyphane/glyphane.h>

/* Only the signature matters: the calls that receive this callback get a null plane and have to
   refuse it. */
static int on_data(gxfdplane* n, const void* buf, size_t len, void* curry) {
  (void)n;
  (void)buf;
  (void)len;
  (void)curry;
  return 0;
}

static int on_done(gxfdplane* n, int fderrno, void* curry) {
  (void)n;
  (void)fderrno;
  (void)curry;
  return 0;
}

static void draw_tab(gxtab* t, gxplane* ncp, void* curry) {
  (void)t;
  (void)ncp;
  (void)curry;
}

int main(void) {
  int failed = 0;
  /* Fields not named in a designated initialiser are zero, which is what the brchannel check below
     relies on. The later option records work the same way. */
  gxprogbar_options popts = {.ulchannel = 0x40ff0000u, .flags = GXPROGBAR_OPTION_RETROGRADE};
  failed += popts.brchannel != 0;
  failed += gxprogbar_create(NULL, &popts) != NULL;
  /* With a null handle, setters return -1, the progress getter returns 0 and destroy does nothing
     that can be checked. */
  failed += gxprogbar_set_progress(NULL, 0.5) != -1;
  failed += gxprogbar_progress(NULL) != 0;
  gxprogbar_destroy(NULL);

  gxplot_options plopts = {.maxchannels = 0x40ff000000000000ull,
                           .gridtype = GXBLIT_BRAILLE,
                           .rangex = 10,
                           .title = "fps",
                           .flags = GXPLOT_OPTION_LABELAXISD | GXPLOT_OPTION_EXPONENTIALI |
                                    GXPLOT_OPTION_VERTICAL_INDEP | GXPLOT_OPTION_NODEGRADE |
                                    GXPLOT_OPTION_DETECTMAXONLY | GXPLOT_OPTION_PRINTSAMPLE};
  failed += plopts.minchannels != 0 || plopts.legendstyle != 0;
  failed += gxuplot_create(NULL, &plopts, 0, 0) != NULL;
  failed += gxdplot_create(NULL, &plopts, 0.0, 1.0) != NULL;
  /* Both start at 7 so that the checks can tell whether a refused read wrote to its output anyway. */
  uint64_t usample = 7;
  double dsample = 7.0;
  failed += gxuplot_add_sample(NULL, 1, 2) != -1 || gxuplot_set_sample(NULL, 1, 2) != -1;
  failed += gxdplot_add_sample(NULL, 1, 2.0) != -1 || gxdplot_set_sample(NULL, 1, 2.0) != -1;
  failed += gxuplot_sample(NULL, 1, &usample) != -1 || usample != 7;
  failed += gxdplot_sample(NULL, 1, &dsample) != -1 || dsample != 7.0;
  failed += gxuplot_plane(NULL) != NULL || gxdplot_plane(NULL) != NULL;
  gxuplot_destroy(NULL);
  gxdplot_destroy(NULL);

  gxfdplane_options fopts = {.curry = NULL, .follow = true, .flags = 0};
  failed += !fopts.follow;
  failed += gxfdplane_create(NULL, &fopts, 0, on_data, on_done) != NULL;
  failed += gxfdplane_destroy(NULL) != 0;
  gxsubproc_options sopts = {.restart_period = 0};
  /* The argument list ends with NULL, as for the exec functions, and is const throughout, so the
     header has to accept it without a cast. */
  const char* const argv[] = {"true", NULL};
  failed += gxsubproc_createvp(NULL, &sopts, "true", argv, on_data, on_done) != NULL;
  failed += gxsubproc_destroy(NULL) != 0;
  failed += gxsubproc_plane(NULL) != NULL;

  gxtabbed_options topts = {.separator = "|", .flags = GXTABBED_OPTION_BOTTOM};
  failed += topts.selchan != 0;
  failed += gxtabbed_create(NULL, &topts) != NULL;
  failed += gxtabbed_add(NULL, NULL, NULL, draw_tab, "a", NULL) != NULL;
  failed += gxtabbed_tabcount(NULL) != 0 || gxtabbed_selected(NULL) != NULL;
  /* Assigning without a cast makes the compiler compare draw_tab with the header's callback type. */
  tabcb cb = draw_tab;
  failed += gxtab_set_cb(NULL, cb) != NULL;
  gxtabbed_destroy(NULL);
  /* Folds the count to 0 or 1. An exit status keeps only eight bits, so a count of 256 would look
     like success. */
  return failed != 0;
}
