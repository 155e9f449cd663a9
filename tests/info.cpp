// glyphane-info in the test terminal: the report shows what the terminal was scripted to
// answer (on a sixel terminal the logo as a sixel of its pixels), marks and absent names are
// styled, the braille rows run in order, the stain's corners take their colours, narrow
// terminals get the warning, bad arguments the usage, short terminals skip what does not fit,
// and the terminal is left as it was found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "graphics.h"
#include "oiio.h"
#include "pixels.h"
#include "pixelterms.h"
#include "programs.h"
#include "screen.h"
#include "tmux.h"
#include "vtpty.h"

namespace {

using gxtest::Millis;
using gxtest::Vt;

const std::string kProg = progtest::program("glyphane-info");

int row_with(const Vt& vt, const std::string& text) {
  for (int r = 0; r < vt.rows(); ++r) {
    if (vt.row_text(r).find(text) != std::string::npos) {
      return r;
    }
  }
  return -1;
}

struct Script {
  std::string query;
  std::string reply;
};

TEST(Info, TheReportShowsWhatTheTerminalAnswered) {
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"libvterm's own answers",
       {},
       {"couldn't detect default background", "no bitmap graphics detected", "kbd-"}},
      {"a default background",
       {{"\x1b]11;?\x1b\\", "\x1b]11;rgb:1010/2020/3030\x1b\\"}},
       {"default background 0x102030"}},
      {"sixel answers and a pixel size",
       {{"\x1b[c", "\x1b[?62;4c"},
        {"\x1b[?1;3;256S", "\x1b[?1;0;256S"},
        {"\x1b[?2;1;0S", "\x1b[?2;0;800;600S"},
        {"\x1b[?1;1;0S", "\x1b[?1;0;256S"},
        {"\x1b[14t", "\x1b[4;800;800t"}},
       {"max sixel size: ", "colorregs: 256"}},
      {"a keyboard protocol", {{"\x1b[?u", "\x1b[?11u"}}, {"kbd+"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vt vt({.rows = 40});
    for (const Script& s : c.scripts) {
      vt.script(s.query, s.reply);
    }
    ASSERT_TRUE(vt.start(progtest::checked(kProg)));
    ASSERT_TRUE(progtest::restored(vt, 0));
    for (const std::string& want : c.shown) {
      EXPECT_GE(row_with(vt, want), 0) << want << "\n" << vt.screen_text();
    }
  }
}

// The logo as glyphane-info draws it at 32x16 pixels a cell: the build's 512x128 file scaled
// by the media library to 3x24 cells, 96x384 pixels, bytes R, G, B, A.
gxpix::Image logo_pixels() {
  const std::string png = std::string(GX_TEST_BINARY_DIR) + "/../data/glyphane.png";
  oiio_install();
  gxvisual* v = gxvisual_from_file(png.c_str());
  gxpix::Image img(96, 384);
  if (v == nullptr || gxvisual_resize(v, 96, 384) != 0) {
    ADD_FAILURE() << "the logo could not be read and scaled: " << png;
    gxvisual_destroy(v);
    return {};
  }
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      uint32_t px = 0;
      (void)gxvisual_at_yx(v, y, x, &px);
      img.px[y * img.cols + x] = px;
    }
  }
  gxvisual_destroy(v);
  return img;
}

// On a sixel terminal that reports a pixel size (1280x1280 over 40x80 cells: 32x16 pixels, in
// which the logo's 3x24 cells are 96x384 pixels), line 5 gives the sixel limits and the
// logo is a sixel of its pixels at column 54 of the three rows above the last line; the pixels
// under the logo's opacity threshold stay unpainted.
TEST(Info, OnASixelTerminalTheLogoIsASixelAtColumn54) {
  const gxpix::Image logo = logo_pixels();
  ASSERT_EQ(logo.rows, 96u);
  Vt vt({.rows = 40});
  vt.script("\x1b[c", "\x1b[?62;4c");
  vt.script("\x1b[?1;3;256S", "\x1b[?1;0;256S");
  vt.script("\x1b[?2;1;0S", "\x1b[?2;0;800;600S");
  vt.script("\x1b[?1;1;0S", "\x1b[?1;0;256S");
  vt.script("\x1b[14t", "\x1b[4;1280;1280t");
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(progtest::restored(vt, 0));
  const int line1 = row_with(vt, "af+ ab+");
  ASSERT_GE(line1, 0) << vt.screen_text();
  EXPECT_EQ(vt.row_text(line1 + 4).substr(0, 40), "max sixel size: 600x800 colorregs: 256  ");
  const std::string& out = vt.output();
  const std::vector<std::string> dcs = gxgfx::dcs_strings(out);
  std::vector<std::string> sixels;
  for (const std::string& d : dcs) {
    if (d.find('q') != std::string::npos) {
      sixels.push_back(d);
    }
  }
  ASSERT_EQ(sixels.size(), 1u) << gxtest::escape_tail(out, 400);
  // Where the cursor is when the sixel begins.
  gxtest::Screen screen(vt.rows(), vt.cols());
  screen.feed(std::string_view(out).substr(0, out.find(sixels[0])));
  const int emoji = row_with(vt, "\U0001F47E");
  ASSERT_GE(emoji, 0);
  EXPECT_EQ(screen.cursor(), (gxtest::Pos{emoji - 2, 54}));
  // The library's threshold: alpha under 192 is transparent.
  gxpix::Image want = logo;
  for (uint32_t& p : want.px) {
    p = gxpix::alpha(p) < 192 ? 0 : p | 0xff000000u;
  }
  EXPECT_TRUE(gxtest::sixel_shows(sixels[0], want));
}

TEST(Info, MarksAreBoldAbsentNamesItalicBrailleInOrderAndTheStainsCorners) {
  Vt vt({.rows = 40});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(progtest::restored(vt, 0));
  const int line1 = row_with(vt, "af+ ab+");
  ASSERT_GE(line1, 0) << vt.screen_text();
  const std::string text = vt.row_text(line1);
  const int sum = static_cast<int>(text.find("sum"));
  ASSERT_GE(sum, 0);
  const bool present = text[sum + 3] == '+';
  EXPECT_EQ(vt.cell(line1, sum).italic, !present);
  EXPECT_TRUE(vt.cell(line1, sum + 3).bold);
  EXPECT_FALSE(vt.cell(line1, 0).italic);  // "af" is there
  EXPECT_TRUE(vt.cell(line1, 2).bold);

  // The braille rows: U+2800 to U+28FF, 64 a row after the frame's first column.
  const int braille = row_with(vt, "\u2800\u2801");
  ASSERT_GE(braille, 0);
  char32_t want = 0x2800;
  for (int r = braille; r < braille + 4; ++r) {
    for (int col = 1; col <= 64; ++col, ++want) {
      std::string utf8 = {static_cast<char>(0xe0 | (want >> 12)),
                          static_cast<char>(0x80 | ((want >> 6) & 0x3f)),
                          static_cast<char>(0x80 | (want & 0x3f))};
      ASSERT_EQ(vt.cell(r, col).text, utf8) << r << "," << col;
    }
  }
  // The stain: fifteen rows above the emoji row's end, eighty columns.
  const int emoji = row_with(vt, "\U0001F47E");
  ASSERT_GE(emoji, 14);
  const int top = emoji + 1 - 15;
  EXPECT_EQ(vt.cell(top, 0).bg, (gxtest::Rgb{0x19, 0x19, 0x70}));
  EXPECT_EQ(vt.cell(top, 79).bg, (gxtest::Rgb{0x1b, 0xd8, 0x8e}));
  EXPECT_EQ(vt.cell(emoji, 0).bg, (gxtest::Rgb{0x19, 0x19, 0x70}));
  // libvterm splits the row's joined emoji into more cells than the library counts, which
  // shifts the row's end on its screen: the lower right corner is checked in the frame's bytes.
  EXPECT_NE(vt.output().find("\x1b[48;2;219;24;142m"), std::string::npos);
  EXPECT_EQ(vt.cell(emoji, 0).fg, (gxtest::Rgb{0xff, 0xff, 0xff}));
  // The hand, twelve rows above the final row, names the project.
  const int hand = row_with(vt, "\U0001FBC1\U0001FBC2\U0001FBC3 the glyphane project");
  EXPECT_EQ(hand, emoji + 1 - 12);
  EXPECT_TRUE(vt.cell(hand, 54).bold);
  EXPECT_TRUE(vt.cell(hand, 54).italic);
}

TEST(Info, SeventyNineColumnsGetTheWarning) {
  Vt vt({.cols = 79});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(progtest::restored(vt, 1));
  const int row = row_with(vt, "This program requires at least 80 columns.");
  ASSERT_GE(row, 0) << vt.screen_text();
  EXPECT_TRUE(vt.cell(row, 0).bold);
  EXPECT_EQ(vt.cell(row, 0).fg, (gxtest::Rgb{0xff, 0x53, 0x49}));
  EXPECT_EQ(row_with(vt, "af+"), -1);
}

TEST(Info, ShortTerminalsSkipWhatDoesNotFit) {
  Vt vt({.rows = 12});
  ASSERT_TRUE(vt.start(progtest::checked(kProg)));
  ASSERT_TRUE(progtest::restored(vt, 0));
  EXPECT_GE(row_with(vt, "\U0001F47E"), 0) << vt.screen_text();
}

TEST(Info, TheLogoIsTheProjectsOwnFourToOneWithTransparentPixels) {
  const std::string png = std::string(GX_TEST_BINARY_DIR) + "/../data/glyphane.png";
  const gxtest::CommandResult r = gxtest::run_command(
      {"identify", "-format", "%w %h %[fx:minima.alpha < 0.75]", png}, Millis{10000});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(r.out, "512 128 1");  // 4:1, and some alpha below 192 of 255
}

TEST(Info, Usage) { progtest::refuses_bad_arguments(kProg); }

TEST(Info, StopsCleanlyOnSigtermDuringStartUp) {
  EXPECT_TRUE(progtest::sigterm_during_startup(kProg));
}

TEST(Info, RefusesWithoutATerminal) { progtest::refuses_without_a_terminal(kProg); }

TEST(Info, InTmux) {
  gxtest::Tmux tm({.rows = 40, .cols = 80});
  ASSERT_TRUE(tm.start({kProg}));
  ASSERT_TRUE(tm.wait_exit());
  EXPECT_EQ(tm.exit_status(), 0);
  EXPECT_NE(tm.screen().find("the glyphane project"), std::string::npos);
}

}  // namespace
