// glyphane-info.cpp: what the library found out about the terminal (escapes, styles,
// capabilities, default background, bitmap graphics), a showcase of the glyphs the blitters
// and boxes use, and the project's logo as a pixel image. It reads the context's terminal
// description directly, through the core's private records.
#include <glyphane/glyphane.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gxstart.h"
#include "internal.h"
#include "termdesc.h"

namespace {

constexpr const char* kIndent = "";

int usage(const char* argv0) {
  fprintf(stderr, "usage: %s [ -v ]\n", argv0);
  return 1;
}

// Spaces in the current style up to and including column 79; a newline only when the plane
// is wider than 80 columns (at 80 the row is full and the next write starts a new one).
void finish_line(gxplane* n) {
  unsigned x = 0;
  gxplane_cursor_yx(n, nullptr, &x);
  while (x < 80) {
    if (gxplane_putchar(n, ' ') <= 0) {
      return;
    }
    ++x;
  }
  if (gxplane_dim_x(n) > 80) {
    gxplane_putchar(n, '\n');
  }
}

// Starts a line with the indent. A full row leaves the cursor past its end, where the next
// write would wrap: the newline takes it to the next row's start at once, so columns count
// from 0.
void begin_line(gxplane* n) {
  unsigned x = 0;
  gxplane_cursor_yx(n, nullptr, &x);
  if (x > 0) {
    gxplane_putchar(n, '\n');
  }
  gxplane_putstr(n, kIndent);
}

// A capability: its name (italic when absent), a bold '+' or '-', a space.
void tinfo_debug_cap(gxplane* n, const char* name, bool present) {
  if (!present) {
    gxplane_on_styles(n, GXSTYLE_ITALIC);
  }
  gxplane_putstr(n, name);
  gxplane_set_styles(n, GXSTYLE_BOLD);
  gxplane_putchar(n, present ? '+' : '-');
  gxplane_set_styles(n, 0);
  gxplane_putchar(n, ' ');
}

// A style: its name written in that style, a bold '+' or '-', a space.
void tinfo_debug_style(gxplane* n, const char* name, unsigned style, uint16_t supported) {
  gxplane_set_styles(n, style);
  gxplane_putstr(n, name);
  gxplane_set_styles(n, GXSTYLE_BOLD);
  gxplane_putchar(n, (supported & style) ? '+' : '-');
  gxplane_set_styles(n, 0);
  gxplane_putchar(n, ' ');
}

void report(glyphane* gx, gxplane* n) {
  const tinfo* ti = &gx->tcache;
  struct escape_cap {
    const char* name;
    escape_e e;
  };
  constexpr escape_cap line1[] = {
      {"af", ESCAPE_SETAF},  {"ab", ESCAPE_SETAB},  {"sum", ESCAPE_BSUM},  {"cup", ESCAPE_CUP},
      {"vpa", ESCAPE_VPA},   {"hpa", ESCAPE_HPA},   {"sgr0", ESCAPE_SGR0}, {"op", ESCAPE_OP},
      {"fgop", ESCAPE_FGOP}, {"bgop", ESCAPE_BGOP},
  };
  begin_line(n);
  for (const escape_cap& c : line1) {
    tinfo_debug_cap(n, c.name, get_escape(ti, c.e) != nullptr);
  }
  tinfo_debug_cap(n, "bce", ti->bce);
  finish_line(n);

  const uint16_t styles = glyphane_supported_styles(gx);
  begin_line(n);
  tinfo_debug_style(n, "bold", GXSTYLE_BOLD, styles);
  tinfo_debug_style(n, "ital", GXSTYLE_ITALIC, styles);
  tinfo_debug_style(n, "struck", GXSTYLE_STRUCK, styles);
  tinfo_debug_style(n, "ucurl", GXSTYLE_UNDERCURL, styles);
  tinfo_debug_style(n, "uline", GXSTYLE_UNDERLINE, styles);
  tinfo_debug_cap(n, "u7", get_escape(ti, ESCAPE_U7) != nullptr);
  tinfo_debug_cap(n, "ccc", ti->caps.can_change_colors);
  tinfo_debug_cap(n, "rgb", ti->caps.rgb);
  tinfo_debug_cap(n, "el", get_escape(ti, ESCAPE_EL) != nullptr);
  finish_line(n);

  begin_line(n);
  tinfo_debug_cap(n, "utf8", ti->caps.utf8);
  tinfo_debug_cap(n, "2x1", ti->caps.halfblocks);
  tinfo_debug_cap(n, "2x2", ti->caps.quadrants);
  tinfo_debug_cap(n, "3x2", ti->caps.sextants);
  tinfo_debug_cap(n, "4x2", ti->caps.braille);
  tinfo_debug_cap(n, "img", glyphane_canopen_images(gx));
  tinfo_debug_cap(n, "vid", glyphane_canopen_videos(gx));
  tinfo_debug_cap(n, "indn", get_escape(ti, ESCAPE_INDN) != nullptr);
  tinfo_debug_cap(n, "gpm", ti->gpmfd >= 0);
  tinfo_debug_cap(n, "kbd", ti->kbdlevel != 0);
  finish_line(n);

  begin_line(n);
  if (static_cast<int32_t>(ti->bg_collides_default) < 0) {
    gxplane_printf(n, "%scouldn't detect default background", kIndent);
  } else if (ti->bg_collides_default & 0x1000000u) {
    gxplane_printf(n, "%sdefault background 0x%06lx considered transparent", kIndent,
                   static_cast<unsigned long>(ti->bg_collides_default & 0xffffffu));
  } else {
    gxplane_printf(n, "%sdefault background 0x%06lx", kIndent,
                   static_cast<unsigned long>(ti->bg_collides_default & 0xffffffu));
  }
  finish_line(n);

  begin_line(n);
  switch (glyphane_check_pixel_support(gx)) {
    case GXPIXEL_NONE:
      gxplane_printf(n, "%sno bitmap graphics detected", kIndent);
      break;
    case GXPIXEL_SIXEL:
      if (ti->sixel_maxy) {
        gxplane_printf(n, "%smax sixel size: %dx%d colorregs: %u", kIndent,
                       static_cast<int>(ti->sixel_maxy), static_cast<int>(ti->sixel_maxx),
                       static_cast<unsigned>(ti->color_registers));
      } else {
        gxplane_printf(n, "%ssixel colorregs: %u", kIndent,
                       static_cast<unsigned>(ti->color_registers));
      }
      break;
    case GXPIXEL_LINUXFB:
      gxplane_printf(n, "%sframebuffer graphics supported", kIndent);
      break;
    case GXPIXEL_ITERM2:
      gxplane_printf(n, "%siTerm2 graphics supported", kIndent);
      break;
    case GXPIXEL_KITTY_STATIC:
      gxplane_printf(n, "%srgba pixel graphics support", kIndent);
      break;
    case GXPIXEL_KITTY_ANIMATED:
      gxplane_printf(n, "%s1st gen rgba pixel animation support", kIndent);
      break;
    case GXPIXEL_KITTY_SELFREF:
      gxplane_printf(n, "%s2nd gen rgba pixel animation support", kIndent);
      break;
  }
  finish_line(n);
}

// ---- the glyph showcase ----

using Row = std::vector<std::u32string>;  // clusters, each one column here but the emoji

void add_range(Row& r, char32_t first, char32_t last) {
  for (char32_t c = first; c <= last; ++c) {
    r.push_back(std::u32string(1, c));
  }
}
void add(Row& r, std::u32string_view glyphs) {
  for (char32_t c : glyphs) {
    r.push_back(std::u32string(1, c));
  }
}

// The sextants in bit order: U+1FB00-U+1FB3B with the left half, right half and full block
// in the places their bit patterns take.
std::vector<std::u32string> sextants() {
  std::vector<std::u32string> s;
  char32_t next = 0x1FB00;
  for (unsigned bits = 0; bits < 64; ++bits) {
    if (bits == 0) {
      s.push_back(U" ");
    } else if (bits == 21) {
      s.push_back(U"\u258C");
    } else if (bits == 42) {
      s.push_back(U"\u2590");
    } else if (bits == 63) {
      s.push_back(U"\u2588");
    } else {
      s.push_back(std::u32string(1, next++));
    }
  }
  return s;
}

std::vector<Row> showcase_rows() {
  const std::vector<std::u32string> sx = sextants();
  std::vector<Row> rows(10);
  // Rows 1-2: quadrants, sextants, suits, segmented digits, fractions, diagonals, halves.
  add(rows[0],
      U" \u2597\u2596\u2584\u259D\u2590\u259E\u259F\u2598\u259A\u258C\u2599\u2580\u259C\u259B"
      U"\u2588");
  add(rows[0], U"\u23A7");
  rows[0].insert(rows[0].end(), sx.begin(), sx.begin() + 32);
  add(rows[0], U"\u2660\u2665\u2666\u2663");
  add_range(rows[0], 0x1FBF0, 0x1FBF9);
  add(rows[0], U"\u00BC\u00BD\u00BE");
  add_range(rows[0], 0x2150, 0x2155);
  add(rows[0], U"\u23AB");
  add(rows[1],
      U"\u23A9\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      U"\u2500\u2518");
  rows[1].insert(rows[1].end(), sx.begin() + 32, sx.end());
  add_range(rows[1], 0x2156, 0x215F);
  add(rows[1], U"\u2189\u2572\u257F\u2571\u25E8\u25E7\u25EA\u25E9\u25D6\u25D7\u2AF7\u2AF8\u23AD");
  // Rows 3-4: crossings, circle quadrants, arrows, triangles, box corners, legacy arrows.
  add(rows[2],
      U"\u254B\u253C\u254A\u2549\u2548\u2547\u2546\u2545\u2544\u2543\u2542\u2541\u2540\u253F\u253E"
      U"\u253D");
  add_range(rows[2], 0x25F0, 0x25F7);
  add_range(rows[2], 0x2B60, 0x2B69);
  add_range(rows[2], 0x25B2, 0x25C3);
  add_range(rows[2], 0x23F4, 0x23F7);
  add_range(rows[2], 0x2BC5, 0x2BC8);
  add(rows[2], U"\u2A57\u2A58");
  add(rows[3], U"\u2554\u2557\u255A\u255D\u2550\u2551 \u256D\u256E\u2570\u256F\u2500\u2502 ");
  add(rows[3], U"\u250F\u2513\u2517\u251B\u2501\u2503 \u250C\u2510\u2514\u2518\u2500\u2502 ");
  add_range(rows[3], 0x25E2, 0x25E5);
  add_range(rows[3], 0x25F8, 0x25FA);
  add(rows[3], U"\u25FF ");
  add_range(rows[3], 0x25DC, 0x25DF);
  add(rows[3], U" ");
  add_range(rows[3], 0x1FB9C, 0x1FB9F);
  add_range(rows[3], 0x1FBA0, 0x1FBA7);
  // Rows 5-8: the braille patterns, 64 a row, framed.
  const char32_t frames[4][2] = {
      {0x23A1, 0x23A4}, {0x23A2, 0x23A5}, {0x23A2, 0x23A5}, {0x23A3, 0x23A6}};
  const char32_t eighths[4] = {0x2588, 0x2589, 0x258A, 0x258B};
  for (int i = 0; i < 4; ++i) {
    Row& r = rows[4 + i];
    add(r, std::u32string(1, frames[i][0]));
    add_range(r, 0x2800 + 64 * i, 0x2800 + 64 * i + 63);
    add(r, std::u32string(1, frames[i][1]));
    add(r, std::u32string(1, eighths[i]));
    add(r, i == 3 ? U"\u2590\u2502\u2524\u251C\u2534\u252C\u253C"
                  : U"\u2502\u2524\u251C\u2534\u252C\u253C");
  }
  // Rows 9-10: smooth mosaics, one-eighth blocks, sub- and superscript digits, eighths.
  add_range(rows[8], 0x1FB3C, 0x1FB67);
  add_range(rows[8], 0x1FB70, 0x1FB86);
  add(rows[8], U"\u2581\u2594\u258F\u2595");
  add_range(rows[9], 0x2080, 0x2089);
  add(rows[9], U" \u2070\u00B9\u00B2\u00B3");
  add_range(rows[9], 0x2074, 0x2079);
  add(rows[9], U" ");
  add_range(rows[9], 0x2581, 0x2588);
  add(rows[9], U" \u23A1\u23A4\u23A3\u23A6\u2502\u2500\u250C\u2510\u2514\u2518[]\u27E6\u27E7");
  return rows;
}

// UTF-8 of the code points; empty when they are not scalar values.
std::string utf8(std::u32string_view s) {
  std::vector<uint32_t> ucs(s.begin(), s.end());
  std::string out(4 * ucs.size(), '\0');
  const int len = glyphane_ucs32_to_utf8(ucs.data(), static_cast<unsigned>(ucs.size()),
                                         reinterpret_cast<unsigned char*>(out.data()), out.size());
  out.resize(len > 0 ? static_cast<size_t>(len) : 0);
  return out;
}

// Writes each cluster (a space for one the plane refuses) while the cursor is left of column
// `stop` (a wide glyph needs its two columns); the row is then filled to column 80 so that the
// next starts a line of its own.
void glyph_row(gxplane* n, const Row& r, unsigned stop = 80) {
  begin_line(n);
  for (const std::u32string& g : r) {
    unsigned x = 0;
    gxplane_cursor_yx(n, nullptr, &x);
    if (x >= stop) {
      break;
    }
    const std::string s = utf8(g);
    if (gxplane_putegc(n, s.c_str(), nullptr) <= 0) {
      gxplane_putchar(n, ' ');
    }
  }
  finish_line(n);
}

void emoji_row(gxplane* n) {
  static const char32_t* const emoji[] = {
      U"\U0001F47E",
      U"\U0001F3F4",
      U"\U0001F918",
      U"\U0001F6AC",
      U"\U0001F30D",
      U"\U0001F30E",
      U"\U0001F30F",
      U"\U0001F946",
      U"\U0001F4A3",
      U"\U0001F5E1",
      U"\U0001F52B",
      U"\u2697\uFE0F",
      U"\u269B\uFE0F",
      U"\u2622\uFE0F",
      U"\u2623\uFE0F",
      U"\U0001F33F",
      U"\U0001F3B1",
      U"\U0001F3E7",
      U"\U0001F489",
      U"\U0001F48A",
      U"\U0001F574\uFE0F",
      U"\U0001F4E1",
      U"\U0001F93B",
      U"\U0001F991",
      U"\U0001F1E6\U0001F1F6",
      U"\U0001F469\u200D\U0001F52C",
      U"\U0001FAA4",
      U"\U0001F6B1",
      U"\u270A\U0001F3FF",
      U"\U0001F52C",
      U"\U0001F9EC",
      U"\U0001F3F4\u200D\u2620\uFE0F",
      U"\U0001F93D\U0001F3FC\u200D\u2640\uFE0F",
  };
  Row r;
  for (const char32_t* e : emoji) {
    r.push_back(e);
  }
  gxplane_set_bg_rgb8(n, 0, 0, 0);
  glyph_row(n, r, 78);
  gxplane_set_bg_default(n);
}

// The stain over the report and showcase, and the pointing hand; what would start above the
// plane's first row is clamped to it or left out.
void stain_and_hand(gxplane* n) {
  begin_line(n);
  unsigned y = 0;
  gxplane_cursor_yx(n, &y, nullptr);
  const int top = static_cast<int>(y) - 15;
  const unsigned rows = top < 0 ? y : 15;
  if (rows > 0) {
    gxplane_stain(n, top < 0 ? 0 : top, 0, rows, 80, 0x40ffffff40191970ull, 0x40ffffff401bd88eull,
                  0x40ffffff40191970ull, 0x40ffffff40db188eull);
  }
  const int handrow = static_cast<int>(y) - 12;
  if (handrow >= 0) {
    gxplane_set_styles(n, GXSTYLE_BOLD | GXSTYLE_ITALIC);
    gxplane_putstr_yx(n, handrow, 54, "\U0001FBC1\U0001FBC2\U0001FBC3 the glyphane project");
    gxplane_set_styles(n, 0);
  }
  gxplane_cursor_move_yx(n, static_cast<int>(y), 0);
}

// The data directory: the build tree's own for the program in the build tree.
std::string datadir() {
  char exe[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (len > 0) {
    exe[len] = '\0';
    const std::string dir(exe, strrchr(exe, '/') - exe);
    if (dir == GX_BUILD_DIR) {
      return GX_BUILD_DATADIR;
    }
  }
  return GX_DATADIR;
}

// The logo as a pixel image, 3 cells by 24, at column 54 of the three rows above the cursor.
// Any failure leaves it out.
void logo(glyphane* gx, gxplane* n) {
  unsigned y = 0;
  gxplane_cursor_yx(n, &y, nullptr);
  if (y < 3) {
    return;
  }
  unsigned cdimy = 0;
  unsigned cdimx = 0;
  gxplane_pixel_geom(n, nullptr, nullptr, &cdimy, &cdimx, nullptr, nullptr);
  const std::string path = datadir() + "/glyphane.png";
  gxvisual* v = gxvisual_from_file(path.c_str());
  if (v == nullptr) {
    return;
  }
  if (cdimy && cdimx &&
      gxvisual_resize(v, static_cast<int>(3 * cdimy), static_cast<int>(24 * cdimx)) == 0) {
    gxvisual_options vopts{};
    vopts.n = n;
    vopts.y = static_cast<int>(y) - 3;
    vopts.x = 54;
    vopts.blitter = GXBLIT_PIXEL;
    vopts.flags = GXVISUAL_OPTION_NODEGRADE | GXVISUAL_OPTION_CHILD_PLANE;
    (void)gxvisual_blit(gx, v, &vopts);
  }
  gxvisual_destroy(v);
}

}  // namespace

int main(int argc, char** argv) {
  glyphane_options opts{};
  if (argc > 2 || (argc == 2 && strcmp(argv[1], "-v") != 0)) {
    return usage(argv[0]);
  }
  if (argc == 2) {
    opts.loglevel = GXLOGLEVEL_TRACE;
  }
  opts.flags = GXOPTION_KEEP_BITMAPS | GXOPTION_KEEP_CURSOR_POSITION | GXOPTION_NO_ALTSCREEN |
               GXOPTION_DRAIN_INPUT;
  glyphane* gx = gx_start_context(&opts, nullptr);
  if (gx == nullptr) {
    fprintf(stderr, "%s: couldn't start on this terminal\n", argv[0]);
    return 1;
  }
  glyphane_mice_enable(gx, GXMICE_ALL);
  gxplane* n = glyphane_stdplane(gx);
  if (gxplane_dim_x(n) < 80) {
    gxplane_set_fg_rgb(n, 0xff5349);
    gxplane_set_styles(n, GXSTYLE_BOLD);
    gxplane_putstr(n, "This program requires at least 80 columns.\n");
    glyphane_render(gx);
    glyphane_stop(gx);
    return 1;
  }
  gxplane_set_scrolling(n, true);
  report(gx, n);
  if (glyphane_canutf8(gx)) {
    for (const Row& r : showcase_rows()) {
      glyph_row(n, r);
    }
    emoji_row(n);
    stain_and_hand(n);
  }
  logo(gx, n);
  const int r = glyphane_render(gx);
  const int s = glyphane_stop(gx);
  return r == 0 && s == 0 ? 0 : 1;
}
