// Cells a caller builds by hand: every call that takes one checks it as gxcell_load checks
// text, refuses a bad one with -1 and a message, and changes nothing. The box loaders refuse
// a null cell.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rendertest.h"
#include "textplanes.h"

using namespace textplanes;

namespace {

using CallerCells = PlaneTest;

// Everything a call could change: the cells, the base cell, the cursor and the pool.
struct Snapshot {
  std::vector<gxcell> cells;
  gxcell base{};
  unsigned y = 0, x = 0;
  std::string pool;

  explicit Snapshot(const gxplane* n) {
    for (unsigned r = 0; r < n->leny; ++r) {
      for (unsigned c = 0; c < n->lenx; ++c) {
        cells.push_back(*plane_cell(n, r, c));
      }
    }
    base = n->basecell;
    y = n->y;
    x = n->x;
    if (n->pool.pool != nullptr) {
      pool.assign(n->pool.pool, static_cast<size_t>(n->pool.poolsize));
    }
  }
  bool operator==(const Snapshot& o) const {
    return cells.size() == o.cells.size() &&
           memcmp(cells.data(), o.cells.data(), cells.size() * sizeof(gxcell)) == 0 &&
           memcmp(&base, &o.base, sizeof(base)) == 0 && y == o.y && x == o.x && pool == o.pool;
  }
};

// A cell of n: its cluster word and width as given, white on blue.
gxcell hand_made(uint32_t gcluster, uint8_t width) {
  gxcell c{};
  c.gcluster = gcluster;
  c.width = width;
  c.channels = 0x40ffffff400000ffull;
  return c;
}

struct BadCell {
  const char* name;
  gxcell cell;
  bool pooled_mid;  // the pooled form, pointing into the middle of a cluster of n's pool
};

const BadCell kBadCells[] = {
    {"clear-screen escape", hand_made(0x4a325b1bu, 1), false},  // "\e[2J"
    {"tab", hand_made('\t', 1), false},
    {"carriage return", hand_made('\r', 1), false},
    {"delete", hand_made(0x7f, 1), false},
    {"C1 CSI", hand_made(0x9bc2u, 1), false},  // C2 9B
    {"a lone 0xff byte", hand_made(0xffu, 1), false},
    {"a truncated sequence", hand_made(0xa4e6u, 1), false},  // E6 A4
    {"an overlong slash", hand_made(0xafc0u, 1), false},     // C0 AF
    {"two clusters", hand_made(0x6261u, 1), false},          // "ab"
    {"bytes after the end", hand_made(0x00620061u, 1), false},
    {"an ideograph given one column", hand_made(0xa597e6u, 1), false},  // U+65E5
    {"a letter given two columns", hand_made('a', 2), false},
    {"a pooled offset past the pool", hand_made(CELL_POOLED_MARK + 0x7fff, 1), false},
    {"a pooled offset inside a cluster", hand_made(CELL_POOLED_MARK, 1), true},
    {"a right half of a wide glyph", hand_made(0, 2), false},
    {"a format character that takes no column", hand_made(0x8b80e2u, 0), false},  // U+200B
};

// Each call that takes a caller's cell, applied to bad cell c on n.
struct Call {
  const char* name;
  std::function<int(gxplane*, const gxcell*)> run;
};

const Call kCalls[] = {
    {"gxplane_putc_yx", [](gxplane* n, const gxcell* c) { return gxplane_putc_yx(n, 1, 1, c); }},
    {"gxplane_putc", [](gxplane* n, const gxcell* c) { return gxplane_putc(n, c); }},
    {"gxplane_hline", [](gxplane* n, const gxcell* c) { return gxplane_hline(n, c, 3); }},
    {"gxplane_hline_interp",
     [](gxplane* n, const gxcell* c) {
       return gxplane_hline_interp(n, c, 3, 0, 0x40ff000040ff0000);
     }},
    {"gxplane_vline", [](gxplane* n, const gxcell* c) { return gxplane_vline(n, c, 2); }},
    {"gxplane_vline_interp",
     [](gxplane* n, const gxcell* c) {
       return gxplane_vline_interp(n, c, 2, 0, 0x40ff000040ff0000);
     }},
    {"gxplane_box, every cell",
     [](gxplane* n, const gxcell* c) { return gxplane_box(n, c, c, c, c, c, c, 2, 3, 0); }},
    {"gxplane_box, the vertical edge",
     [](gxplane* n, const gxcell* c) {
       gxcell ok{};
       EXPECT_EQ(gxcell_load(n, &ok, "+"), 1);
       return gxplane_box(n, &ok, &ok, &ok, &ok, &ok, c, 2, 3, 0);
     }},
    {"gxplane_box_sized",
     [](gxplane* n, const gxcell* c) { return gxplane_box_sized(n, c, c, c, c, c, c, 3, 4, 0); }},
    {"gxplane_perimeter",
     [](gxplane* n, const gxcell* c) { return gxplane_perimeter(n, c, c, c, c, c, c, 0); }},
    {"gxplane_set_base_cell",
     [](gxplane* n, const gxcell* c) { return gxplane_set_base_cell(n, c); }},
    {"gxplane_polyfill_yx",
     [](gxplane* n, const gxcell* c) { return gxplane_polyfill_yx(n, 2, 2, c); }},
};

// Every bad cell against every call: -1 with a message naming the call, and the plane as it
// was. A format character that takes no column is no cell to write: putc writes nothing and
// gives 0, as writing its text does.
TEST_F(CallerCells, EveryCallRefusesEveryBadCell) {
  for (const BadCell& b : kBadCells) {
    for (const Call& call : kCalls) {
      SCOPED_TRACE(testing::Message() << b.name << " through " << call.name);
      auto n = make_plane(4, 6);
      ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "e\u0301\u0302\u0303xy"), 3);
      ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 0, 0), 0);
      gxcell c = b.cell;
      if (b.pooled_mid) {
        c.gcluster = CELL_POOLED_MARK + cell_egc_idx(plane_cell(n.get(), 0, 0)) + 1;
      }
      Snapshot before(n.get());
      logcapture log;
      const int r = call.run(n.get(), &c);
      const std::string msg = log.text();
      const bool zero_width = b.cell.gcluster == 0x8b80e2u;
      const bool writes = std::string(call.name).rfind("gxplane_putc", 0) == 0;
      if (zero_width && writes) {
        EXPECT_EQ(r, 0);
        before.y = n->y;  // a position given is taken; nothing else changes
        before.x = n->x;
      } else {
        EXPECT_EQ(r, -1);
        EXPECT_NE(msg.find("invalid cell"), std::string::npos) << msg;
      }
      EXPECT_TRUE(Snapshot(n.get()) == before);
    }
  }
}

// Copying into a plane's cell takes any cell a plane may hold, but nothing else: the target
// is left as it was.
TEST_F(CallerCells, DuplicateRefusesWhatNoPlaneHolds) {
  for (const BadCell& b : kBadCells) {
    SCOPED_TRACE(b.name);
    auto n = make_plane(2, 6);
    ASSERT_EQ(gxplane_putstr_yx(n.get(), 0, 0, "e\u0301\u0302\u0303"), 1);
    gxcell c = b.cell;
    if (b.pooled_mid) {
      c.gcluster = CELL_POOLED_MARK + cell_egc_idx(plane_cell(n.get(), 0, 0)) + 1;
    }
    gxcell targ{};
    ASSERT_EQ(gxcell_load(n.get(), &targ, "q"), 1);
    const gxcell saved = targ;
    logcapture log;
    const int r = gxcell_duplicate(n.get(), &targ, &c);
    // The right half of a wide glyph and a zero-width cluster are what planes and
    // gxcell_load make.
    const bool holdable = b.cell.gcluster == 0 || b.cell.gcluster == 0x8b80e2u;
    if (holdable) {
      EXPECT_EQ(r, 0);
      continue;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(memcmp(&targ, &saved, sizeof(targ)), 0);
    EXPECT_NE(log.text().find("gxcell_duplicate:"), std::string::npos);
  }
}

// Good hand-made cells still work: a width of 0 is taken as the cluster's own.
TEST_F(CallerCells, HandMadeCellsWithoutAWidthTakeTheClustersColumns) {
  auto n = make_plane(3, 6);
  gxcell wide = hand_made(0xa597e6u, 0);  // U+65E5, two columns
  EXPECT_EQ(gxplane_putc_yx(n.get(), 0, 0, &wide), 2);
  EXPECT_TRUE(gxcell_wide_right_p(plane_cell(n.get(), 0, 1)));
  EXPECT_EQ(gxplane_set_base_cell(n.get(), &wide), 0);
  EXPECT_EQ(n->basecell.width, 2);
  gxcell narrow = hand_made('z', 0);
  EXPECT_EQ(gxplane_polyfill_yx(n.get(), 2, 0, &narrow), 16);  // all but the ideograph
  EXPECT_EQ(plane_cell(n.get(), 2, 5)->width, 1);
  ASSERT_EQ(gxplane_cursor_move_yx(n.get(), 1, 0), 0);
  EXPECT_EQ(gxplane_hline(n.get(), &wide, 3), 3);
  EXPECT_EQ(row(n.get(), 1), "\u65e5\u65e5\u65e5");
}

// The base cell's text is measured before anything changes: text no cell can show leaves the
// base cell as it was.
TEST_F(CallerCells, BaseTextIsCheckedFirst) {
  auto n = make_plane(2, 2);
  ASSERT_EQ(gxplane_set_base(n.get(), "e\u0301\u0302", GXSTYLE_BOLD, 0x40123456400000ffull), 5);
  const gxcell base = n->basecell;
  for (const char* bad : {"\x1b[2J", "\t", "\xc2\x9b", "\xff", "\u200b", "\u200e"}) {
    SCOPED_TRACE(gxtest::escape_bytes(bad));
    logcapture log;
    EXPECT_EQ(gxplane_set_base(n.get(), bad, 0, 0), -1);
    EXPECT_EQ(memcmp(&n->basecell, &base, sizeof(base)), 0);
    EXPECT_EQ(gxcell_extended_gcluster(n.get(), &n->basecell), std::string("e\u0301\u0302"));
  }
  EXPECT_EQ(gxplane_set_base(n.get(), "", 0, 0), 0);
}

// A base cell and a fill of "\e[2J" would have cleared the terminal's
// screen at the next frame. They are refused, and the frame holds no escape but the library's.
TEST(CallerCellsFrame, RawEscapesNeverReachTheTerminal) {
  rendertest::Frames fr(4, 10);
  ASSERT_NE(fr.gx, nullptr);
  gxplane* stdn = glyphane_stdplane(fr.gx);
  const gxcell esc = hand_made(0x4a325b1bu, 1);
  {
    LogCapture quiet(GXLOGLEVEL_ERROR);
    EXPECT_EQ(gxplane_set_base_cell(stdn, &esc), -1);
    EXPECT_EQ(gxplane_polyfill_yx(stdn, 0, 0, &esc), -1);
  }
  const std::string bytes = fr.frame();
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos) << gxtest::escape_bytes(bytes);
}

// ---- the box loaders and a null cell ----

using Loader = int (*)(gxplane*, uint16_t, uint64_t, gxcell*, gxcell*, gxcell*, gxcell*, gxcell*,
                       gxcell*);

TEST_F(CallerCells, BoxLoadersRefuseANullCell) {
  const struct {
    const char* name;
    Loader load;
  } loaders[] = {
      {"ascii", gxcells_ascii_box},
      {"rounded", gxcells_rounded_box},
      {"double", gxcells_double_box},
  };
  auto n = make_plane(2, 2);
  for (const auto& l : loaders) {
    for (int missing = 0; missing < 6; ++missing) {
      SCOPED_TRACE(testing::Message() << l.name << " without cell " << missing);
      gxcell cells[6] = {};
      gxcell* p[6] = {&cells[0], &cells[1], &cells[2], &cells[3], &cells[4], &cells[5]};
      p[missing] = nullptr;
      EXPECT_EQ(l.load(n.get(), 0, 0, p[0], p[1], p[2], p[3], p[4], p[5]), -1);
      for (const gxcell& c : cells) {
        EXPECT_EQ(c.gcluster, 0u);  // nothing loaded, nothing left to release
      }
    }
  }
  gxcell c{};
  EXPECT_EQ(gxcells_load_box(n.get(), 0, 0, &c, &c, &c, &c, &c, nullptr, "abcdef"), -1);
  EXPECT_EQ(gxcell_prime(n.get(), nullptr, "a", 0, 0), -1);
  EXPECT_EQ(gxcell_load_char(n.get(), nullptr, 'a'), -1);
  EXPECT_EQ(gxcell_extract(n.get(), nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
