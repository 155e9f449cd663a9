// uniblock.cpp: demo u, a walk through chunks of 512 code points, each a 16 x 32 table in
// a gradient-bordered frame under a header with its range, above the names of the blocks
// it covers (generated from Unicode's Blocks.txt into demotables.h), with a progress bar.
#include <cstdlib>
#include <iterator>

#include "demo.h"
#include "demotables.h"

namespace {

static_assert(std::size(uniblock_chunks) == 70);

constexpr uint32_t CHUNK = 512;
constexpr int TABLE_ROWS = 16;
constexpr int TABLE_COLS = 32;

uint32_t rgb_channel(uint32_t rgb) {
  uint32_t c = 0;
  gxchannel_set(&c, rgb);
  return c;
}

// The bar's plane and its frame on the standard plane: horizontal under the table where
// there is room (26 rows or more), else vertical down the left edge.
gxprogbar* pbar_make(gxplane* stdn, int maxy) {
  gxplane_options nopts{};
  if (maxy - 2 > 23) {
    nopts.y = 24;
    nopts.x = GXALIGN_CENTER;
    nopts.rows = 1;
    nopts.cols = 20;
    nopts.flags = GXPLANE_OPTION_HALIGN;
  } else {
    nopts.y = 4;
    nopts.x = 1;
    nopts.rows = static_cast<unsigned>(maxy - 5);
    nopts.cols = 1;
  }
  nopts.name = "pbar";
  gxplane* n = gxplane_create(stdn, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  uint64_t base = 0;
  gxchannels_set_bg_rgb(&base, 0);
  int y, x;
  gxplane_yx(n, &y, &x);
  uint64_t frame = 0;
  gxchannels_set_fg_rgb(&frame, 0x00dede);
  if (gxplane_set_base(n, "", 0, base) < 0 || gxplane_cursor_move_yx(stdn, y - 1, x - 1) ||
      gxplane_rounded_box(stdn, 0, frame, static_cast<unsigned>(y) + nopts.rows,
                          static_cast<unsigned>(x) + nopts.cols, 0) < 0) {
    (void)gxplane_destroy(n);
    return nullptr;
  }
  gxprogbar_options popts{};
  popts.ulchannel = popts.urchannel = rgb_channel(0x222280);
  popts.blchannel = popts.brchannel = rgb_channel(0x808022);
  return gxprogbar_create(n, &popts);  // which destroys n when it fails
}

gxplane* make_header(gxplane* stdn) {
  gxplane_options nopts{};
  nopts.y = 2;
  nopts.x = GXALIGN_CENTER;
  nopts.rows = 2;
  nopts.cols = 62;
  nopts.flags = GXPLANE_OPTION_HALIGN;
  gxplane* n = gxplane_create(stdn, &nopts);
  if (n == nullptr) {
    return nullptr;
  }
  uint64_t base = 0;
  gxchannels_set_fg_rgb(&base, 0x004000);
  gxchannels_set_fg_alpha(&base, GXALPHA_BLEND);
  gxchannels_set_bg_rgb(&base, 0);
  if (gxplane_set_base(n, "", 0, base) < 0) {
    (void)gxplane_destroy(n);
    return nullptr;
  }
  return n;
}

// The code point as UTF-8 into out (at least five bytes); false when it has no encoding.
bool encode_utf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    out[1] = '\0';
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xc0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3f));
    out[2] = '\0';
  } else if (cp < 0x10000) {
    if (cp >= 0xd800 && cp < 0xe000) {
      return false;  // surrogates
    }
    out[0] = static_cast<char>(0xe0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (cp & 0x3f));
    out[3] = '\0';
  } else if (cp < 0x110000) {
    out[0] = static_cast<char>(0xf0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[3] = static_cast<char>(0x80 | (cp & 0x3f));
    out[4] = '\0';
  } else {
    return false;
  }
  return true;
}

// The frame: a rounded box whose edges blend between corners in two colours, each corner's
// background a random near-black.
int draw_frame(gxplane* nn) {
  gxcell ul{}, ur{}, ll{}, lr{}, hl{}, vl{};
  const gxcells_box_loader load =
      glyphane_canutf8(gxplane_glyphane(nn)) ? gxcells_rounded_box : gxcells_ascii_box;
  if (load(nn, 0, 0, &ul, &ur, &ll, &lr, &hl, &vl)) {
    return -1;
  }
  for (gxcell* c : {&ul, &ur, &ll, &lr}) {
    gxcell_set_bg_alpha(c, GXALPHA_TRANSPARENT);
  }
  gxcell_set_fg_rgb(&ul, 0xeaaa00);
  gxcell_set_fg_rgb(&lr, 0xeaaa00);
  gxcell_set_fg_rgb(&ur, 0x003057);
  gxcell_set_fg_rgb(&ll, 0x003057);
  for (gxcell* c : {&ul, &ur, &ll, &lr}) {
    gxcell_set_bg_rgb(c, static_cast<uint32_t>(rand() % 20));
  }
  for (gxcell* c : {&hl, &vl}) {
    gxcell_set_fg_rgb8(c, 0xff, 0xff, 0xff);
    gxcell_set_bg_rgb8(c, 0, 0, 0);
  }
  unsigned rows = 0, cols = 0;
  gxplane_dim_yx(nn, &rows, &cols);
  gxplane_home(nn);
  const int r =
      gxplane_box(nn, &ul, &ur, &ll, &lr, &hl, &vl, rows - 1, cols - 1,
                  GXBOX_GRAD_TOP | GXBOX_GRAD_RIGHT | GXBOX_GRAD_BOTTOM | GXBOX_GRAD_LEFT);
  for (gxcell* c : {&ul, &ur, &ll, &lr, &hl, &vl}) {
    gxcell_release(nn, c);
  }
  return r < 0 ? -1 : 0;
}

// One chunk's table: 16 rows of 32 code points, every other column.
int draw_block(gxplane* nn, uint32_t start) {
  if (draw_frame(nn)) {
    return -1;
  }
  for (int r = 0; r < TABLE_ROWS; ++r) {
    gxplane_set_bg_rgb8(nn, 8 * r, 8 * r, 8 * r);
    for (int i = 0; i < TABLE_COLS; ++i) {
      const int x = 1 + 2 * i;
      const uint32_t c = start + static_cast<uint32_t>(TABLE_COLS * r + i);
      if (gxplane_putstr_yx(nn, r + 1, x, "  ") < -1) {
        return -1;  // failed after some output
      }
      // These three join with what follows them and would swallow the next cell.
      if (c == 0x70f || c == 0x8e2 || c == 0x6dd) {
        continue;
      }
      // Beyond column 48 the blue component is out of range: refused, the last one stays.
      (void)gxplane_set_fg_rgb8(nn, static_cast<unsigned>(172 + x), 255,
                                static_cast<unsigned>(48 - x));
      char utf8[5];
      if (encode_utf8(c, utf8)) {
        // The plane refuses control codes (C0, DEL, C1); that cell stays blank.
        (void)gxplane_putegc_yx(nn, r + 1, x, utf8, nullptr);
      }
    }
  }
  return 0;
}

gxplane* make_chunk(gxplane* stdn) {
  gxplane_options nopts{};
  nopts.y = 4;
  nopts.x = GXALIGN_CENTER;
  nopts.rows = 18;
  nopts.cols = 66;
  nopts.flags = GXPLANE_OPTION_HALIGN;
  return gxplane_create(stdn, &nopts);
}

}  // namespace

int unicodeblocks_demo(glyphane* gx) {
  gxplane* stdn = glyphane_stdplane(gx);
  unsigned umaxy = 0, umaxx = 0;
  gxplane_dim_yx(stdn, &umaxy, &umaxx);
  const int maxy = static_cast<int>(umaxy), maxx = static_cast<int>(umaxx);
  if (!glyphane_canutf8(gx)) {
    return 0;
  }
  gxplane_greyscale(stdn);
  gxprogbar* pbar = pbar_make(stdn, maxy);
  if (pbar == nullptr) {
    return -1;
  }
  const timespec subdelay = ns_to_ts(demodelay_ns() / 5);
  gxplane* header = make_header(stdn);
  if (header == nullptr) {
    gxprogbar_destroy(pbar);
    return -1;
  }
  const auto teardown = [&] {
    (void)gxplane_destroy(header);
    gxprogbar_destroy(pbar);
  };
  size_t sindex = 0;
  for (const uniblock_chunk& chunk : uniblock_chunks) {
    gxplane_set_bg_rgb8(stdn, 0, 0, 0);
    gxplane_set_bg_rgb(header, 0);
    gxplane_set_fg_rgb(header, 0xbde8f6);
    const uint32_t end = chunk.start + CHUNK;
    gxplane* nn = nullptr;
    if (gxplane_printf_aligned(header, 1, GXALIGN_CENTER, "Unicode points 0x%05x—0x%05x (%u—%u)",
                               chunk.start, end, chunk.start, end) <= 0 ||
        (nn = make_chunk(stdn)) == nullptr) {
      teardown();
      return -1;
    }
    gxplane_set_fg_rgb8(stdn, 64, 192, 64);
    if (draw_block(nn, chunk.start) || gxplane_cursor_move_yx(stdn, 22, 4) ||
        gxplane_printf(stdn, "%*.*s", maxx - 8, maxx - 8, "") <= 0 ||
        gxplane_printf_aligned(stdn, 22, GXALIGN_CENTER, "%s", chunk.name) <= 0) {
      (void)gxplane_destroy(nn);
      teardown();
      return -1;
    }
    // fade_block: the bar, one frame, the chunk's pause.
    ++sindex;
    (void)gxprogbar_set_progress(pbar, static_cast<double>(sindex) *
                                           (1.0 / static_cast<double>(std::size(uniblock_chunks))));
    int r = demo_render(gx);
    if (r == 0) {
      r = demo_nanosleep(gx, &subdelay);
    }
    (void)gxplane_destroy(nn);
    if (r) {
      teardown();
      return r;
    }
  }
  teardown();
  return 0;
}
