// gxsysinfo.cpp: a palette swatch, the system's text art and a boxed card of its facts,
// printed in the terminal's normal scrolling output. The facts are gathered on the main
// thread while a second thread draws the swatch and the art.
#include <glyphane/glyphane.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <wchar.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "gxstart.h"
#include "osrelease.h"
#include "sysinfo.h"

namespace {

// Architecture names by uname's machine.
struct arch_name {
  const char* machine;
  const char* name;
};
constexpr arch_name arch_names[] = {
    {"x86_64", "amd64"},    {"amd64", "amd64"},   {"i386", "i386"},
    {"i486", "i386"},       {"i586", "i386"},     {"i686", "i386"},
    {"aarch64", "AArch64"}, {"arm64", "AArch64"}, {"ia64", "Itanium"},
};

// What the drawing thread gets, by pointer. It lives on gxsysinfo's stack, so that function must
// join the thread before it returns.
struct marshal {
  glyphane* gx;
  const distro_info* dinfo;
  const char* logo;
  const char* syslogo;
};

// What "%s" gets for a fact that is not known.
const char* or_unknown(const char* s) { return s ? s : "?"; }

// Frees just the strings the record owns. desktop, shell and lang point into the environment or at
// literals and syslogo into the art table, so they must stay out of this list. Facts never
// gathered are null, which free ignores.
void free_fetched_info(fetched_info* fi) {
  free(fi->cpu_model);
  free(fi->hostname);
  free(fi->username);
  free(fi->kernel);
  free(fi->kernver);
  free(fi->distro_pretty);
  free(fi->term);
  free(fi->logo);
}

int usage(const char* argv0) {
  fprintf(stderr, "usage: %s [ -v ]\n", argv0);
  return 1;
}

// The kernel's name, and the major.minor of its release.
void get_kernel(fetched_info* fi) {
  struct utsname uts;
  // On failure kernel, kernver and cpu_model all stay null, and the card prints its fallbacks for
  // them.
  if (uname(&uts)) {
    return;
  }
  fi->kernel = strdup(uts.sysname);
  unsigned major = 0;
  unsigned minor = 0;
  // "6.8.0-45-generic" matches both numbers and gives "6.8"; a release that doesn't start with two
  // dotted numbers is kept whole.
  if (sscanf(uts.release, "%u.%u", &major, &minor) == 2) {
    char ver[20];
    snprintf(ver, sizeof(ver), "%u.%u", major, minor);
    fi->kernver = strdup(ver);
  } else {
    fi->kernver = strdup(uts.release);
  }
  const char* name = "Unknown processor";
  for (const arch_name& a : arch_names) {
    if (strcmp(a.machine, uts.machine) == 0) {
      name = a.name;
    }
  }
  if (strncmp(uts.machine, "arm", 3) == 0) {
    name = "ARM";
  }
  fi->cpu_model = strdup(name);
}

// The distribution from the release file: its ID keys the art ("Linux" without one), its
// PRETTY_NAME names the product.
const distro_info* linux_gxsysinfo(fetched_info* fi, distro_info* di) {
  // Static because di->name may point at it after the return; a second call would overwrite the
  // first one's name.
  static char id[128];
  char pretty[256];
  if (os_release_lookup("PRETTY_NAME", pretty, sizeof(pretty))) {
    fi->distro_pretty = strdup(pretty);
  }
  di->name = "Linux";
  di->logofile = nullptr;
  // An ID replaces the default only when the table has art for it, so a distribution without its
  // own art is shown with the "Linux" entry.
  if (os_release_lookup("ID", id, sizeof(id)) && get_sysinfo_art(id) != nullptr) {
    di->name = id;
  }
  fi->syslogo = get_sysinfo_art(di->name);
  return di;
}

// Runs while the drawing thread is at work. That needs no lock on fi, since the thread reads its
// own copy of the art pointer and never this record.
void fetch_env_vars(glyphane* gx, fetched_info* fi) {
  fi->hostname = glyphane_hostname();
  fi->username = glyphane_accountname();
  const char* desktop = getenv("XDG_CURRENT_DESKTOP");
  fi->desktop = desktop ? desktop : "n/a";
  fi->shell = getenv("SHELL");
  fi->term = glyphane_detected_terminal(gx);
  const char* lang = getenv("LANG");
  fi->lang = lang ? lang : "UTF-8";
  // sysconf gives -1 when it can't tell, which is counted as one core.
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  fi->core_count = n > 0 ? static_cast<int>(n) : 1;
}

// The palette, 64 entries a row, centred; nothing under 64 columns.
void drawpalette(glyphane* gx) {
  gxplane* n = glyphane_stdplane(gx);
  unsigned psize = glyphane_palette_size(gx);
  if (psize > 256) {
    psize = 256;
  }
  const unsigned width = gxplane_dim_x(n);
  if (width < 64) {
    return;
  }
  // With 256 colours on 80 columns this makes four rows starting at column 8; with 8 colours, one
  // row of 8 entries starting at column 36.
  for (unsigned start = 0; start < psize; start += 64) {
    const unsigned entries = psize - start < 64 ? psize - start : 64;
    if (gxplane_cursor_move_yx(n, -1, static_cast<int>((width - entries) / 2))) {
      return;
    }
    for (unsigned i = start; i < start + entries; ++i) {
      if (gxplane_set_bg_palindex(n, i) || gxplane_putchar(n, ' ') <= 0) {
        return;
      }
    }
    // Dropped before the newline so that the last entry's colour isn't carried into the next row.
    gxplane_set_bg_default(n);
    if (gxplane_putchar(n, '\n') < 0) {
      return;
    }
  }
}

// How many bytes of line fit in cols columns (each code point one cluster here).
size_t fitting_bytes(std::string_view line, int cols, int* width) {
  mbstate_t ps{};
  size_t off = 0;
  int used = 0;
  while (off < line.size()) {
    wchar_t w;
    // mbrtowc reports an invalid or cut-off sequence as (size_t)-1 or -2, both larger than any
    // remaining length, so the one comparison catches them. Zero means a null character; all of
    // these end the line there.
    const size_t len = mbrtowc(&w, line.data() + off, line.size() - off, &ps);
    if (len == 0 || len > line.size() - off) {
      break;
    }
    const int ww = wcwidth(w) < 0 ? 1 : wcwidth(w);
    // A character is taken whole or not at all: with 79 of 80 columns used, a two-column one is
    // left out.
    if (used + ww > cols) {
      break;
    }
    used += ww;
    off += len;
  }
  *width = used;
  return off;
}

// The art centred: one pad for every line, from its widest line; a line wider than the plane
// is clipped at its right edge. Each line is coloured, its shade deepening downward.
void syslogo_present(gxplane* n, const char* art) {
  std::vector<std::string_view> lines;
  // Blank lines inside the art are kept, but a final newline adds none: "a\nb\n" gives two lines.
  // The views point into art, which must outlive them.
  for (std::string_view rest(art); !rest.empty();) {
    const size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  int widest = 0;
  for (std::string_view l : lines) {
    // Copied because gxstrwidth takes a C string and a view has no terminator of its own.
    const std::string s(l);
    const int w = gxstrwidth(s.c_str());
    widest = w > widest ? w : widest;
  }
  const int cols = static_cast<int>(gxplane_dim_x(n));
  // Art 40 columns wide on a 100-column plane gets a pad of 30; art as wide as the plane or wider
  // gets none and relies on the clipping below.
  const int pad = widest < cols ? (cols - widest) / 2 : 0;
  int row = 0;
  for (std::string_view l : lines) {
    // Row 0 has 255; the last of 20 lines has 255 - 19 * 80 / 21 = 183, with green at 200 * 183 /
    // 255 = 143. The divisor is above any row number, so the shade never drops below 176.
    const unsigned shade = 255u - static_cast<unsigned>(row * 80 / (lines.size() + 1));
    gxplane_set_fg_rgb8(n, shade, 200u * shade / 255u, 64u);
    int width = 0;
    const size_t bytes = fitting_bytes(l, cols - pad, &width);
    const std::string shown(l.substr(0, bytes));
    int written = gxplane_printf(n, "%*.*s%s", pad, pad, "", shown.c_str());
    if (written < 0) {
      return;
    }
    // No newline is written after a line: spaces fill the row to its end, and the next write goes
    // on to the following row. This depends on the scrolling that main turns on.
    if (written < cols) {
      gxplane_printf(n, "%*.*s", cols - written, cols - written, "");
    }
    ++row;
  }
}

// Works on the standard plane alone until gxsysinfo joins it; where it leaves the cursor decides
// the card's row. Without art it still writes the note.
void display_thread(const marshal* m) {
  drawpalette(m->gx);
  glyphane_render(m->gx);
  gxplane* stdn = glyphane_stdplane(m->gx);
  // drawpalette can return in the middle of a row with an entry's background still set, so both
  // colours are reset here.
  gxplane_set_fg_default(stdn);
  gxplane_set_bg_default(stdn);
  if (m->syslogo) {
    syslogo_present(stdn, m->syslogo);
  }
  gxplane_set_fg_default(stdn);
  gxplane_set_styles(stdn, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  unsigned y = 0;
  unsigned x = 0;
  gxplane_cursor_yx(stdn, &y, &x);
  if (x > 0) {  // a row filled to its end leaves the cursor there: the note takes the next
    gxplane_putchar(stdn, '\n');
    gxplane_cursor_yx(stdn, &y, nullptr);
  }
  gxplane_putstr_aligned(stdn, static_cast<int>(y), GXALIGN_CENTER,
                         glyphane_canopen_images(m->gx)
                             ? "(no image file is known for your distro)"
                             : "(glyphane was compiled without image support)");
  gxplane_set_styles(stdn, 0);
  gxplane_putchar(stdn, '\n');
  glyphane_render(m->gx);
}

// The card's text rows; -1 when a write fails (a fact the plane refuses among them).
int infoplane_text(glyphane* gx, gxplane* p, const fetched_info* fi) {
  // The text uses rows 1, 3, 4 and 5 of the seven, leaving 0 and 6 to the box. The spaces at the
  // ends of the left- and right-aligned strings keep columns 0 and 71 free for its sides.
  gxplane_set_fg_rgb8(p, 208, 208, 208);
  gxplane_on_styles(p, GXSTYLE_UNDERLINE);
  if (gxplane_printf_aligned(p, 1, GXALIGN_LEFT, " %s %s", or_unknown(fi->kernel),
                             or_unknown(fi->kernver)) < 0) {
    return -1;
  }
  if (fi->distro_pretty &&
      gxplane_printf_aligned(p, 1, GXALIGN_RIGHT, "%s ", fi->distro_pretty) < 0) {
    return -1;
  }
  gxplane_set_styles(p, GXSTYLE_BOLD);
  if (gxplane_printf_aligned(p, 3, GXALIGN_LEFT, " DM: %s", fi->desktop) < 0 ||
      gxplane_printf_aligned(p, 3, GXALIGN_RIGHT, "Shell: %s ", fi->shell ? fi->shell : "n/a") <
          0) {
    return -1;
  }
  if (glyphane_cantruecolor(gx)) {
    if (gxplane_printf_aligned(p, 4, GXALIGN_LEFT, " RGB TERM: %s", or_unknown(fi->term)) < 0) {
      return -1;
    }
    const unsigned rgb[3][3] = {{240, 160, 160}, {160, 240, 160}, {160, 160, 240}};
    for (int i = 0; i < 3; ++i) {
      gxplane_set_fg_rgb8(p, rgb[i][0], rgb[i][1], rgb[i][2]);
      // Writes over the "RGB" already printed, one tinted letter at a time; it starts at column 1
      // because the string begins with a space.
      if (gxplane_putchar_yx(p, 4, 1 + i, "RGB"[i]) < 0) {
        return -1;
      }
    }
    gxplane_set_fg_rgb8(p, 208, 208, 208);
  } else if (gxplane_printf_aligned(p, 4, GXALIGN_LEFT, " TERM: %s", or_unknown(fi->term)) < 0) {
    return -1;
  }
  if (gxplane_printf_aligned(p, 4, GXALIGN_RIGHT, " LANG: %s ", fi->lang) < 0) {
    return -1;
  }
  gxplane_set_styles(p, GXSTYLE_BOLD | GXSTYLE_ITALIC);
  if (gxplane_printf_aligned(p, 5, GXALIGN_CENTER, "%s (%d cores)",
                             fi->cpu_model ? fi->cpu_model : "amd64", fi->core_count) < 0) {
    return -1;
  }
  return 0;
}

// The box around the card, its top edge blending through green.
int infoplane_box(glyphane* gx, gxplane* p) {
  gxcell ul, ur, ll, lr, hl, vl;
  for (gxcell* c : {&ul, &ur, &ll, &lr, &hl, &vl}) {
    gxcell_init(c);
  }
  // Both strings list the glyphs in the order of the cells loaded below: upper left, upper right,
  // lower left, lower right, horizontal, vertical.
  const char* glyphs = glyphane_canutf8(gx) ? "╭╮╰╯─│" : "/\\\\/-|";
  if (gxcells_load_box(p, 0, 0, &ul, &ur, &ll, &lr, &hl, &vl, glyphs)) {
    return -1;
  }
  // The upper corners are grey and the lower ones black, so the sides fade downward between them.
  gxcell_set_fg_rgb8(&ul, 144, 144, 144);
  gxcell_set_fg_rgb8(&ur, 144, 144, 144);
  gxcell_set_fg_rgb8(&ll, 0, 0, 0);
  gxcell_set_fg_rgb8(&lr, 0, 0, 0);
  unsigned dimy = 0;
  unsigned dimx = 0;
  gxplane_dim_yx(p, &dimy, &dimx);
  gxplane_home(p);
  // The last row and column are coordinates, not sizes: 6 and 71 for the 7 by 72 card. The top
  // edge has no gradient flag, as it is drawn separately below.
  int r = gxplane_box(p, &ul, &ur, &ll, &lr, &hl, &vl, dimy - 1, dimx - 1,
                      GXBOX_GRAD_RIGHT | GXBOX_GRAD_BOTTOM | GXBOX_GRAD_LEFT);
  uint64_t green = 0;
  gxchannels_set_fg_rgb8(&green, 0, 255, 0);
  gxplane_home(p);
  // Two runs of 36 cells make up the 72 columns, grey to green and then green to grey; the second
  // goes on from the cursor the first one left.
  if (r == 0 && (gxplane_hline_interp(p, &hl, dimx / 2, ul.channels, green) < 0 ||
                 gxplane_hline_interp(p, &hl, dimx / 2, green, ur.channels) < 0)) {
    r = -1;
  }
  for (gxcell* c : {&ul, &ur, &ll, &lr, &hl, &vl}) {
    gxcell_release(p, c);
  }
  return r;
}

// Must run after the drawing thread is joined, because the card is placed at the cursor row that
// thread left behind.
int infoplane(glyphane* gx, const fetched_info* fi) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned y = 0;
  gxplane_cursor_yx(stdn, &y, nullptr);
  gxplane_options opts{};
  opts.y = static_cast<int>(y);
  opts.x = GXALIGN_CENTER;
  opts.rows = 7;
  opts.cols = 72;
  opts.name = "info";
  opts.flags = GXPLANE_OPTION_HALIGN;
  gxplane* p = gxplane_create(stdn, &opts);
  if (p == nullptr) {
    return -1;
  }
  // The order matters: the box goes over the text plane's edges, and the title is written after
  // it, since the top edge would otherwise cover the title on row 0.
  if (infoplane_text(gx, p, fi) || infoplane_box(gx, p)) {
    return -1;
  }
  gxplane_set_fg_rgb8(p, 255, 255, 255);
  gxplane_set_styles(p, GXSTYLE_BOLD);
  if (gxplane_printf_aligned(p, 0, GXALIGN_CENTER, "[ %s@%s ]", or_unknown(fi->username),
                             or_unknown(fi->hostname)) < 0) {
    return -1;
  }
  gxplane_set_styles(p, 0);
  uint64_t base = 0;
  gxchannels_set_fg_rgb8(&base, 0, 0, 0);
  gxchannels_set_bg_rgb(&base, 0x505050);
  if (gxplane_set_base(p, " ", 0, base) < 0) {
    return -1;
  }
  // The card may start too low to fit: from row 20 of a 24-row terminal its seven rows would reach
  // row 26, so the standard plane is scrolled with the card on it.
  if (gxplane_scrollup_child(stdn, p)) {
    return -1;
  }
  return glyphane_render(gx);
}

// The kernel and distribution come first because the thread needs the art from the start. Both
// ways out stop the context and then free the facts.
int gxsysinfo(glyphane* gx) {
  fetched_info fi;
  distro_info di{};
  get_kernel(&fi);
  fi.distro = linux_gxsysinfo(&fi, &di);
  const marshal m{gx, fi.distro, nullptr, fi.syslogo};
  std::thread drawer;
  // Without a second thread the swatch, art and note are missing, but the card is still drawn.
  try {
    drawer = std::thread(display_thread, &m);
  } catch (const std::system_error&) {
    // Not started: not waited for.
  }
  fetch_env_vars(gx, &fi);
  // Joining a thread that never started would throw, and destroying a running one unjoined would
  // end the program.
  if (drawer.joinable()) {
    drawer.join();
  }
  if (infoplane(gx, &fi)) {
    glyphane_stop(gx);
    free_fetched_info(&fi);
    return -1;
  }
  const int r = glyphane_stop(gx);
  free_fetched_info(&fi);
  return r ? -1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  glyphane_options opts{};
  // Arguments are checked before the context starts, so the usage message goes to an untouched
  // terminal.
  if (argc > 2 || (argc == 2 && strcmp(argv[1], "-v"))) {
    return usage(argv[0]);
  }
  if (argc == 2) {
    opts.loglevel = GXLOGLEVEL_TRACE;
  }
  opts.flags = GXOPTION_KEEP_BITMAPS | GXOPTION_KEEP_CURSOR_POSITION | GXOPTION_SUPPRESS_BANNER |
               GXOPTION_NO_ALTSCREEN | GXOPTION_DRAIN_INPUT;
  glyphane* gx = gx_start_context(&opts, nullptr);
  if (gx == nullptr) {
    fprintf(stderr, "%s: couldn't start on this terminal\n", argv[0]);
    return 1;
  }
  // Has to precede all drawing: the swatch's newlines and the art's filled rows count on the plane
  // scrolling at its end.
  gxplane_set_scrolling(glyphane_stdplane(gx), true);
  return gxsysinfo(gx) ? 1 : 0;
}
