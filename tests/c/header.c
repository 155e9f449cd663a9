/* The public header compiles as C11 and its interface links from a C program. */
#include <glyphane/glyphane.h>

int main(void) {
  int (*sink)(const char*, ...) = gxlog;
  return sink == NULL;
}
