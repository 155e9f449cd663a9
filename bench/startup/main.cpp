// main.cpp: the start-up probes of the media benchmark, built twice: linked to libglyphane
// (and so to OpenImageIO) and linked to the core alone. Each prints its resident and its
// anonymous memory in KiB as main starts, then exits.
#include <glyphane/glyphane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  // A reference to the library, so that the linker keeps it.
#ifdef GX_STARTUP_MEDIA
  volatile auto keep = &glyphane_init;
#else
  volatile auto keep = &glyphane_core_init;
#endif
  (void)keep;
  long rss = -1;
  long anon = -1;
  if (FILE* f = fopen("/proc/self/status", "r")) {
    char line[256];
    while (fgets(line, sizeof(line), f) != nullptr) {
      if (strncmp(line, "VmRSS:", 6) == 0) {
        rss = strtol(line + 6, nullptr, 10);
      } else if (strncmp(line, "RssAnon:", 8) == 0) {
        anon = strtol(line + 8, nullptr, 10);
      }
    }
    fclose(f);
  }
  printf("%ld %ld\n", rss, anon);
  return 0;
}
