// A program built outside the tree against an installed glyphane++, with nothing but
// `pkg-config --cflags --libs glyphane++`: one styled line, then a key ends it.
#include <cstdio>
#include <gxpp/Glyphane.hh>

int main() {
  try {
    gxpp::Glyphane gx;
    gxpp::Plane* stdp = gx.get_stdplane();
    stdp->styles_on(gxpp::CellStyle::Bold);
    stdp->set_fg_rgb(0xff8000);
    stdp->putstr(1, gxpp::GXAlign::Center, "built out of tree");
    gx.render();
    gx.get(true);
    return gx.stop() ? 0 : 1;
  } catch (const gxpp::init_error& e) {
    fprintf(stderr, "caught: %s\n", e.what());
    return 3;
  }
}
