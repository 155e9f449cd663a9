/* The number-formatting inlines and the statistics record work from C. */
#include <glyphane/glyphane.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  char q[GXPREFIXSTRLEN];
  char b[GXBPREFIXSTRLEN];
  const char* r = gxqprefix(1500, 1, q, 0);
  if (r == NULL || strcmp(r, "1.50K") != 0) {
    return 1;
  }
  r = gxbprefix(1048576, 1, b, 1);
  if (r == NULL || strcmp(r, "1Mi") != 0) {
    return 2;
  }
  gxstats* s = glyphane_stats_alloc();
  if (s == NULL) {
    return 3;
  }
  s->planes = 1;
  free(s);
  return 0;
}
