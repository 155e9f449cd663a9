/* The key header compiles as C11 and its inlines work from C. */
#include <glyphane/gxkeys.h>

int main(void) {
  gxinput ni = {0};
  ni.id = GXKEY_SCROLL_UP;
  ni.evtype = GXTYPE_PRESS;
  if (!gxkey_mouse_p(ni.id) || gxkey_mouse_p(GXKEY_SIGNAL) || gxkey_mouse_p('a')) {
    return 1;
  }
  return GXKEY_F12 == GXKEY_BASE + 32u && GXKEY_RETURN == GXKEY_ENTER ? 0 : 1;
}
