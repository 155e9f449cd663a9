// The context's pieces that need no terminal: margin parsing, the version, the cursor,
// scrolling and clearing escapes, the attribute reset and the terminal size, the banner, the
// debug dump, the statistics calls, a plane's colour and style setters, and every exported
// call of the context given invalid arguments.
#include <glyphane/glyphane.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "banner.h"
#include "bytes.h"
#include "internal.h"
#include "offline.h"
#include "render.h"
#include "visual-details.h"

namespace {

// ---- margins and the version ----

struct margin_case {
  // Text handed to the parser as it stands; no case has surrounding spaces trimmed, and " 5"
  // expects a refusal.
  const char* in;
  int ret;
  int t, r, b, l;       // the options after the call (they start at 9 each)
  const char* message;  // on standard error
};

// One number sets all four sides and four numbers set top, right, bottom and left in that order.
// Two, three or five good numbers fail silently. A part that is not a whole number from 0 to
// 2147483647 is refused with the text from that part to the end: "1,x,3,4" reports "x,3,4", and
// "1,2,3," reports an empty rest. After each failure the options must still hold 9, even where
// earlier parts were good.
const margin_case MARGINS[] = {
    {"5", 0, 5, 5, 5, 5, ""},
    {"0", 0, 0, 0, 0, 0, ""},
    {"1,2,3,4", 0, 1, 2, 3, 4, ""},
    {"2147483647,0,0,0", 0, INT_MAX, 0, 0, 0, ""},
    {"1,2", -1, 9, 9, 9, 9, ""},
    {"1,2,3", -1, 9, 9, 9, 9, ""},
    {"1,2,3,4,5", -1, 9, 9, 9, 9, ""},
    {"1,x,3,4", -1, 9, 9, 9, 9, "Invalid margin: x,3,4\n"},
    {"-1", -1, 9, 9, 9, 9, "Invalid margin: -1\n"},
    {"1,-2,3,4", -1, 9, 9, 9, 9, "Invalid margin: -2,3,4\n"},
    {"", -1, 9, 9, 9, 9, "Invalid margin: \n"},
    {"5x", -1, 9, 9, 9, 9, "Invalid margin: 5x\n"},
    {" 5", -1, 9, 9, 9, 9, "Invalid margin:  5\n"},
    {"2147483648", -1, 9, 9, 9, 9, "Invalid margin: 2147483648\n"},
    {"99999999999999999999", -1, 9, 9, 9, 9, "Invalid margin: 99999999999999999999\n"},
    {"1,2,3,", -1, 9, 9, 9, 9, "Invalid margin: \n"},
    {"1,2,3,4x", -1, 9, 9, 9, 9, "Invalid margin: 4x\n"},
};

TEST(ContextOffline, LexMargins) {
  for (const margin_case& c : MARGINS) {
    SCOPED_TRACE(std::string("\"") + c.in + "\"");
    glyphane_options o{};
    // 9 differs from what each good case writes, so a side that was skipped shows up, and so does
    // a partial write before a refusal.
    o.margin_t = o.margin_r = o.margin_b = o.margin_l = 9;
    testing::internal::CaptureStderr();
    const int r = glyphane_lex_margins(c.in, &o);
    // Reading the text also ends the capture, so this has to come once for each capture and before
    // the next case starts one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(r, c.ret);
    EXPECT_EQ(o.margin_t, c.t);
    EXPECT_EQ(o.margin_r, c.r);
    EXPECT_EQ(o.margin_b, c.b);
    EXPECT_EQ(o.margin_l, c.l);
  }
}

TEST(ContextOffline, Version) {
  EXPECT_STREQ(glyphane_version(), "2.4.97");
  // Starting at -1 proves that each component is written, which matters most for the tweak, whose
  // right value is 0.
  int major = -1, minor = -1, patch = -1, tweak = -1;
  glyphane_version_components(&major, &minor, &patch, &tweak);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 4);
  EXPECT_EQ(patch, 97);
  EXPECT_EQ(tweak, 0);
  // Each output may be null on its own: the call skips those and still serves the one that is
  // given.
  glyphane_version_components(nullptr, &minor, nullptr, nullptr);
  EXPECT_EQ(minor, 4);
}

// ---- the escapes start-up and stop write ----

// The console's escapes, as interrogation loads them, into an offline context's description.
void load_console_escapes(tinfo* ti) {
  // The strings are terminfo formats. The %i in the two placement escapes raises the parameters by
  // one, so row 0 and column 0 come out as "\x1b[1;1H". There is no palette reset among them,
  // which the attribute reset test relies on.
  static constexpr struct {
    escape_e e;
    const char* text;
  } ESCAPES[] = {
      {ESCAPE_CUP, "\x1b[%i%p1%d;%p2%dH"}, {ESCAPE_HPA, "\x1b[%i%p1%dG"}, {ESCAPE_CLEAR, "\x1b[2J"},
      {ESCAPE_SETAF, "\x1b[38;5;%p1%dm"},  {ESCAPE_OP, "\x1b[39;49m"},    {ESCAPE_SGR0, "\x1b[0m"},
      {ESCAPE_CIVIS, "\x1b[?25l"},         {ESCAPE_CNORM, "\x1b[?25h"},
  };
  // Both counters live outside the loop because each call goes on from the table as the call
  // before left it.
  size_t len = 0;
  size_t used = 0;
  for (const auto& e : ESCAPES) {
    // ASSERT_EQ returns from the function on failure, so this helper has to return void.
    ASSERT_EQ(grow_esc_table(ti, e.text, e.e, &len, &used), 0);
  }
}

// Fixture that gives the offline context a real escape table and a buffer to collect output in.
// Set-up runs base, escapes, buffer, because the escapes are loaded into the context the base
// provides; tear-down undoes them in the reverse order. Tests switch off a single escape by
// zeroing its entry in escindices.
class Escapes : public OfflineTest {
 protected:
  void SetUp() override {
    OfflineTest::SetUp();
    load_console_escapes(&gx->tcache);
    ASSERT_EQ(fbuf_init_small(&f), 0);
  }
  void TearDown() override {
    fbuf_free(&f);
    // The table was allocated for this fixture, so it is released here while gx is still there.
    // The pointer is then cleared so that no later step can reach the freed memory.
    free(gx->tcache.esctable);
    gx->tcache.esctable = nullptr;
    // The indices refer to the table just freed. Zero marks an escape as absent, so after this the
    // description has none at all.
    memset(gx->tcache.escindices, 0, sizeof(gx->tcache.escindices));
    OfflineTest::TearDown();
  }
  // What f holds, emptying it.
  std::string take() {
    // The copy goes by length, so the buffer needs no terminator. It has to be made before the
    // reset, which gives the next call an empty start.
    std::string s(f.buf, f.used);
    fbuf_reset(&f);
    return s;
  }
  fbuf f;
};

TEST_F(Escapes, ClearAndHomeHomesTheCursor) {
  // The position and the flag start away from the values expected afterwards, so the checks below
  // fail if the call leaves them untouched.
  gx->rstate.y = 9;
  gx->rstate.x = 9;
  gx->rstate.hardcursorpos = true;
  ASSERT_EQ(clear_and_home(gx, &gx->tcache, &f), 0);
  // ED 2 leaves the cursor where it was: the cursor address follows it.
  EXPECT_EQ(gxtest::escape_bytes(take()), gxtest::escape_bytes("\x1b[2J\x1b[1;1H"));
  EXPECT_EQ(gx->rstate.y, 0);
  EXPECT_EQ(gx->rstate.x, 0);
  EXPECT_FALSE(gx->rstate.hardcursorpos);
  EXPECT_EQ(gx->rstate.logendy, -1);  // clearing is not output
}

TEST_F(Escapes, ResetTermAttributes) {
  EXPECT_EQ(reset_term_attributes(&gx->tcache, &f), 0);
  EXPECT_EQ(take(), "\x1b[39;49m\x1b[0m");  // the console has no palette reset
  // A fresh description holds no escapes: the reset then succeeds and writes nothing, since having
  // nothing to send is not an error.
  tinfo empty;
  EXPECT_EQ(reset_term_attributes(&empty, &f), 0);
  EXPECT_EQ(take(), "");
}

// Covers both sources of the size: first the stored defaults, then a pseudo-terminal whose window
// size is known. The same description is used for both, so the second half has to set again what
// the first half cleared.
TEST(ContextOffline, TerminalDimensions) {
  tinfo ti;
  ti.default_rows = 25;
  ti.default_cols = 81;
  ti.cellpixy = 20;
  ti.cellpixx = 10;
  unsigned rows = 0;
  unsigned cols = 0;
  EXPECT_EQ(update_term_dimensions(&rows, &cols, &ti, 0), 0);
  EXPECT_EQ(rows, 25u);  // without a terminal descriptor: the defaults, no cell pixels
  EXPECT_EQ(cols, 81u);
  EXPECT_EQ(ti.cellpixy, 0u);
  EXPECT_EQ(ti.cellpixx, 0u);
  // Both outputs are optional; the call still succeeds when the caller wants only the description
  // brought up to date.
  EXPECT_EQ(update_term_dimensions(nullptr, nullptr, &ti, 0), 0);

  int master;
  int slave;
  // The pixel fields stay zero, so this terminal reports rows and columns but no pixel size.
  struct winsize ws = {};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  ti.ttyfd = slave;
  // The call without a descriptor set this to 0, and the sixel limits below need a cell height. It
  // has to survive each update in the loop, as the window size brings no pixels to replace it.
  ti.cellpixy = 20;
  // The limit is rows times cell height, capped by the pristine value. With 30 rows of 20 pixels,
  // leaving out the last row gives 29 * 20 = 580, and using them all gives 30 * 20 = 600. A
  // pristine limit of 500 is below 580, so 500 stands.
  struct Case {
    uint32_t pristine;
    int margin_b;
    uint32_t want;  // sixel_maxy afterwards
  } const cases[] = {
      {0, 0, 7},       // no limit to recompute: left alone
      {1000, 0, 580},  // all rows but the last
      {1000, 2, 600},  // a bottom margin: every row
      {500, 0, 500},   // never above the pristine limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pristine);
    // 7 is none of the computed limits, so finding it again means that the field was not written.
    ti.sixel_maxy = 7;
    ti.sixel_maxy_pristine = c.pristine;
    EXPECT_EQ(update_term_dimensions(&rows, &cols, &ti, c.margin_b), 0);
    EXPECT_EQ(rows, 30u);
    EXPECT_EQ(cols, 100u);
    EXPECT_EQ(ti.dimy.load(), 30u);
    EXPECT_EQ(ti.dimx.load(), 100u);
    EXPECT_EQ(ti.sixel_maxy, c.want);
  }
  close(slave);
  close(master);
}

// ---- the banner ----

class Banner : public Escapes {
 protected:
  // Describes a terminal with nothing to warn about; each test then takes away or adds what it is
  // about. The escapes must be loaded first, because the banner is written through them.
  void SetUp() override {
    Escapes::SetUp();
    tinfo& ti = gx->tcache;
    ti.caps.colors = 256;
    ti.caps.rgb = true;
    ti.caps.utf8 = true;
    ti.termname = "Windows ConHost";
  }
  void TearDown() override {
    // This is a global, not part of the context, so a back end set by one test would otherwise add
    // its media line to the banners of later tests.
    visual_implementation = {};
    Escapes::TearDown();
  }
  // The banner's lines (split at "\r\n") with their escapes.
  std::vector<std::string> lines() {
    (void)init_banner(gx, &f);
    const std::string all = take();
    std::vector<std::string> out;
    size_t from = 0;
    // Cuts at each line end and keeps what follows the last one as a final entry, even when it is
    // empty. The result thus has one entry more than there are line ends: "a\r\nb\r\n" gives "a",
    // "b" and "".
    for (size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", from)) {
      out.push_back(all.substr(from, at - from));
      // Steps over both characters of the line end, so the next piece starts with its own text.
      from = at + 2;
    }
    out.push_back(all.substr(from));
    return out;
  }
};

TEST_F(Banner, Lines) {
  const std::vector<std::string> l = lines();
  // Four complete lines, then the escapes written after the last line end.
  ASSERT_EQ(l.size(), 5u);
  // The system text differs between machines, so it is fetched rather than written out here. The
  // string is the caller's to free.
  char* os = glyphane_osversion();
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(l[0], std::string("\x1b[38;5;50mglyphane 2.4.97 on Windows ConHost (") + os + ")");
  free(os);
  EXPECT_EQ(l[1],
            "\x1b[38;5;14m24 rows 80 cols \x1b[38;2;224;96;96mr\x1b[38;2;96;224;96mg"
            "\x1b[38;2;32;128;255mb\x1b[38;5;14m+256 colors");
  // The suffix is five characters long, so finding it at this position means that the line ends
  // with it.
  EXPECT_EQ(l[2].find(" (LE)"), l[2].size() - 5) << l[2];
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test. The versions that follow depend on the build and are left open.
  EXPECT_EQ(l[3].rfind("terminfo ", 0), 0u) << l[3];
  EXPECT_NE(l[3].find(" libdeflate 1."), std::string::npos) << l[3];
  EXPECT_NE(l[3].find(" GPM n/a"), std::string::npos) << l[3];
  // No media line without a media back end; no warning for this terminal; then the reset.
  EXPECT_EQ(l[4], "\x1b[38;5;203m\x1b[0m");
}

TEST_F(Banner, GeometryInPixels) {
  // The numbers agree with the 24 by 80 screen: 24 * 20 = 480 pixels high and 80 * 10 = 800 wide.
  gx->tcache.cellpixy = 20;
  gx->tcache.cellpixx = 10;
  gx->tcache.pixy = 480;
  gx->tcache.pixx = 800;
  const std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[1].rfind("\x1b[38;5;14m24 rows (20px) 80 cols (10px) 480x800 ", 0), 0u)
      << gxtest::escape_bytes(l[1]);
}

TEST_F(Banner, WarningsAndTheMediaLine) {
  // Each of the next three lines changes something different: the encoding and the missing
  // placement escape each bring a warning, and 8 colours change the palette index that opens the
  // banner.
  gx->tcache.caps.utf8 = false;
  gx->tcache.caps.colors = 8;
  gx->tcache.escindices[ESCAPE_HPA] = 0;
  // The back end writes its own line end, which is what makes its text a separate entry in
  // lines().
  visual_implementation.visual_printbanner = [](fbuf* mf) { (void)fbuf_puts(mf, "media 1.0\r\n"); };
  const std::vector<std::string> l = lines();
  // The usual four lines, the media line, two warnings and the closing escape.
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[0].rfind("\x1b[38;5;2mglyphane ", 0), 0u) << gxtest::escape_bytes(l[0]);
  EXPECT_EQ(l[4], "media 1.0");
  const std::string utf8 = " Warning! Encoding is not UTF-8; output may be degraded.";
  const std::string hpa = " Warning! No absolute horizontal placement.";
  // The 2 is the line end that lines() strips: 56 characters of text make 58 bytes written, and 43
  // make 45 for the other warning.
  EXPECT_EQ(utf8.size() + 2, 58u);
  EXPECT_EQ(hpa.size() + 2, 45u);
  // The warning colour is set once, before the first warning, and stays on for the second, which
  // therefore has no escape of its own. The reset comes after both.
  EXPECT_EQ(l[5], "\x1b[38;5;1m" + utf8);
  EXPECT_EQ(l[6], hpa);
  EXPECT_EQ(l[7], "\x1b[0m");
}

TEST_F(Banner, WithoutColours) {
  gx->tcache.escindices[ESCAPE_SETAF] = 0;
  gx->tcache.escindices[ESCAPE_SGR0] = 0;
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0].rfind("glyphane ", 0), 0u);
  // The coloured letters and the plus sign go as well, although caps.rgb is still set.
  EXPECT_EQ(l[1], "24 rows 80 cols 256 colors");
  EXPECT_EQ(l[4], "\x1b[39;49m");  // the default colours instead of the attribute reset
}

// ---- the debug dump ----

std::string dump(const glyphane* gx) {
  fbuf f;
  // EXPECT rather than ASSERT, because a function that returns a value cannot hold a fatal
  // assertion.
  EXPECT_EQ(fbuf_init_small(&f), 0);
  glyphane_debug_fbuf(gx, &f);
  std::string s(f.buf, f.used);
  fbuf_free(&f);
  return s;
}

// Unlike the banner's lines(), a final newline adds no empty entry here, so the counts in the dump
// tests are exact numbers of lines.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

constexpr char DUMP_HEAD[] =
    " -------------------------- glyphane debug state -----------------------------";
constexpr char DUMP_TAIL[] =
    " ______________________________________________________________________________";

std::string pile_line(const gxpile* p) {
  char buf[128];
  snprintf(buf, sizeof(buf), "  ************************* %16p pile ****************************",
           static_cast<const void*>(p));
  return buf;
}

// Builds the expected line from the plane's fields as they are now, so it must be called after all
// moves. The index is padded to four digits and the name cut to four characters: "child plane"
// appears as "chil".
std::string plane_line(int idx, const gxplane* n, const char* name) {
  char buf[200];
  snprintf(buf, sizeof(buf), "%04d off y: %3d x: %3d geom y: %3u x: %3u curs y: %3u x: %3u %p %.4s",
           idx, n->absy, n->absx, n->leny, n->lenx, n->y, n->x, static_cast<const void*>(n), name);
  return buf;
}

// bprev is itself the address of a pointer, and that address is printed, not the plane it leads
// to.
std::string bound_line(const gxplane* n) {
  char buf[200];
  snprintf(buf, sizeof(buf), " bound %p ← %p → %p binds %p", static_cast<const void*>(n->boundto),
           static_cast<const void*>(n->bprev), static_cast<const void*>(n->bnext),
           static_cast<const void*>(n->blist));
  return buf;
}

TEST_F(OfflineTest, DebugDumpOfTheStandardPileAlone) {
  const std::vector<std::string> l = split_lines(dump(gx));
  // Head, pile, two lines for the one plane, and tail.
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], DUMP_HEAD);
  EXPECT_EQ(l[1], pile_line(stdn->pile));
  EXPECT_EQ(l[2], plane_line(0, stdn, "std"));
  EXPECT_EQ(l[3], bound_line(stdn));
  EXPECT_EQ(l[4], DUMP_TAIL);
}

TEST_F(OfflineTest, DebugDumpOfPilesAndPlanes) {
  gxplane_options o = offline_opts(3, 5, 2, 4, 0, "child plane");
  gxplane* child = gxplane_create(stdn, &o);
  ASSERT_NE(child, nullptr);
  // Moves the cursor off 0,0 so that its row and column cannot be mistaken for each other or for
  // defaults.
  ASSERT_EQ(gxplane_cursor_move_yx(child, 1, 2), 0);
  gxplane_options ro = offline_opts(2, 2, 10, 10);
  gxplane* root = gxpile_create(gx, &ro);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(gxplane_set_name(root, nullptr), 0);  // a plane without a name dumps as ""
  const std::vector<std::string> l = split_lines(dump(gx));
  // Head and tail, a line for each of two piles, and two lines for each of three planes: 2 + 2 +
  // 6. Within a pile the planes run from top to bottom, so the newer child precedes the standard
  // plane, and the numbering restarts at 0 in the next pile.
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[0], DUMP_HEAD);
  EXPECT_EQ(l[1], pile_line(stdn->pile));
  EXPECT_EQ(l[2], plane_line(0, child, "chil"));
  EXPECT_EQ(l[3], bound_line(child));
  EXPECT_EQ(l[4], plane_line(1, stdn, "std"));
  EXPECT_EQ(l[5], bound_line(stdn));
  EXPECT_EQ(l[6], pile_line(root->pile));
  EXPECT_EQ(l[7], plane_line(0, root, ""));
  EXPECT_EQ(l[8], bound_line(root));
  EXPECT_EQ(l[9], DUMP_TAIL);

  // The same through a stream.
  FILE* fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  glyphane_debug(gx, fp);
  // C requires a repositioning between writing and reading the same stream; it also takes the
  // reading back to the start.
  rewind(fp);
  std::string streamed;
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), fp)) > 0;) {
    streamed.append(buf, n);
  }
  fclose(fp);
  EXPECT_EQ(streamed, dump(gx));
}

TEST_F(OfflineTest, DebugDumpWarnsOfBrokenLinks) {
  gxplane_options o = offline_opts(3, 5);
  gxplane* child = gxplane_create(stdn, &o);
  ASSERT_NE(child, nullptr);
  gxpile* p = stdn->pile;
  // Broken for the dump only, then put back.
  gxplane* above = stdn->above;
  gxplane** bprev = child->bprev;
  gxplane* bottom = p->bottom;
  gxpile* pile = child->pile;
  stdn->above = nullptr;
  // bprev must still point at something, because the dump reads through it. The null stored here
  // is what the warning reports as found.
  gxplane* stray = nullptr;
  child->bprev = &stray;
  p->bottom = child;
  child->pile = nullptr;
  const std::string d = dump(gx);
  // All four links are put back before the first check, so tear-down meets whole lists whatever
  // the checks find.
  stdn->above = above;
  child->bprev = bprev;
  p->bottom = bottom;
  child->pile = pile;
  char want[160];
  snprintf(want, sizeof(want), " WARNING: expected *->bprev %p, got %p\n",
           static_cast<void*>(child), static_cast<void*>(nullptr));
  // Each warning is looked for on its own, so their order in the dump does not matter.
  EXPECT_NE(d.find(want), std::string::npos) << d;
  snprintf(want, sizeof(want), " WARNING: expected ->above %p, got %p\n", static_cast<void*>(child),
           static_cast<void*>(nullptr));
  EXPECT_NE(d.find(want), std::string::npos) << d;
  snprintf(want, sizeof(want), " WARNING: expected pile %p, got %p\n", static_cast<void*>(p),
           static_cast<void*>(nullptr));
  EXPECT_NE(d.find(want), std::string::npos) << d;
  snprintf(want, sizeof(want), " WARNING: expected ->bottom %p, got %p\n", static_cast<void*>(stdn),
           static_cast<void*>(child));
  EXPECT_NE(d.find(want), std::string::npos) << d;
}

// ---- statistics through the context ----

TEST_F(OfflineTest, StatisticsCopiedFoldedAndReset) {
  // Both the running and the stashed figures start from a known state, so the totals below come
  // only from the values set here.
  reset_stats(&gx->stats.s);
  reset_stats(&gx->stashed_stats);
  gx->stats.s.renders = 3;
  gx->stats.s.render_ns = 3000;
  gx->stats.s.render_min_ns = 500;
  gx->stats.s.render_max_ns = 2000;
  gx->stats.s.input_events = 4;
  const uint32_t planes = gx->stats.s.planes;
  gxstats copy{};
  glyphane_stats(gx, &copy);
  EXPECT_EQ(copy.renders, 3u);
  EXPECT_EQ(copy.planes, planes);
  // A reset does three things in one call: it hands out the old figures, folds them into the
  // stash, and starts the running ones again.
  gxstats before{};
  glyphane_stats_reset(gx, &before);
  EXPECT_EQ(before.renders, 3u);
  EXPECT_EQ(gx->stats.s.renders, 0u);  // started afresh
  // The minimum restarts at a sentinel instead of 0, since no later time could be below 0.
  EXPECT_EQ(gx->stats.s.render_min_ns, GXSTATS_MIN_SENTINEL);
  EXPECT_EQ(gx->stats.s.planes, planes);  // describes the present: kept
  EXPECT_EQ(gx->stashed_stats.renders, 3u);
  // A second round with other figures shows how folding works: counts add up, 3 + 1 = 4, the lower
  // minimum wins, 100 over 500, and the higher maximum stays, 2000 over 100.
  gx->stats.s.renders = 1;
  gx->stats.s.render_ns = 100;
  gx->stats.s.render_min_ns = 100;
  gx->stats.s.render_max_ns = 100;
  // The record is optional; the folding happens without it.
  glyphane_stats_reset(gx, nullptr);
  EXPECT_EQ(gx->stashed_stats.renders, 4u);
  EXPECT_EQ(gx->stashed_stats.render_min_ns, 100);
  EXPECT_EQ(gx->stashed_stats.render_max_ns, 2000);
  testing::internal::CaptureStderr();
  // Both rounds have been folded by now and the running count is 0 again, so the 4 renders can
  // only come from the stash.
  summarize_stats(gx);
  const std::string summary = testing::internal::GetCapturedStderr();
  EXPECT_EQ(summary.rfind("4 renders, ", 0), 0u) << summary;
  EXPECT_NE(summary.find("4 inputs Ghpa: 0\r\n"), std::string::npos) << summary;
}

// ---- a plane's current colours and styles ----

TEST_F(OfflineTest, PlaneColoursFollowThePairRules) {
  gxplane_options o = offline_opts(2, 2);
  gxplane* n = gxplane_create(stdn, &o);
  ASSERT_NE(n, nullptr);
  // A pair holds the foreground in its upper 32 bits and the background in its lower 32. In each
  // channel 0x40000000 marks a colour as set, 0x30000000 holds the alpha and 0x08000000 marks a
  // palette index. Foreground 1, 2, 3 is thus 0x40010203 moved up by 32 bits, and background index
  // 255 is 0x480000ff. Setting an alpha marks the channel as set too: blend gives 0x5, not 0x1, in
  // the top digit.
  struct Case {
    const char* name;
    std::function<int()> set;
    int ret;
    uint64_t want;  // the pair afterwards; the pair starts at 0 each time
  } const cases[] = {
      {"fg rgb8", [&] { return gxplane_set_fg_rgb8(n, 1, 2, 3); }, 0, 0x4001020300000000ull},
      {"fg rgb8 256", [&] { return gxplane_set_fg_rgb8(n, 256, 2, 3); }, -1, 0},
      {"bg rgb8", [&] { return gxplane_set_bg_rgb8(n, 1, 2, 3); }, 0, 0x40010203ull},
      {"bg rgb8 300", [&] { return gxplane_set_bg_rgb8(n, 0, 0, 300); }, -1, 0},
      {"fg rgb", [&] { return gxplane_set_fg_rgb(n, 0xabcdef); }, 0, 0x40abcdef00000000ull},
      {"fg rgb too big", [&] { return gxplane_set_fg_rgb(n, 0x1000000); }, -1, 0},
      {"bg rgb", [&] { return gxplane_set_bg_rgb(n, 0x123456); }, 0, 0x40123456ull},
      {"fg clipped",
       [&] {
         // Each component is brought into 0 to 255 by itself: -5 becomes 0, 300 becomes 0xff, and
         // 7 stays.
         gxplane_set_fg_rgb8_clipped(n, -5, 300, 7);
         return 0;
       },
       0, 0x4000ff0700000000ull},
      {"bg clipped",
       [&] {
         gxplane_set_bg_rgb8_clipped(n, 999, 0, -1);
         return 0;
       },
       0, 0x40ff0000ull},
      {"fg alpha blend", [&] { return gxplane_set_fg_alpha(n, GXALPHA_BLEND); }, 0,
       0x5000000000000000ull},
      {"fg high contrast", [&] { return gxplane_set_fg_alpha(n, GXALPHA_HIGHCONTRAST); }, 0,
       0x7000000000000000ull},
      {"bg high contrast", [&] { return gxplane_set_bg_alpha(n, GXALPHA_HIGHCONTRAST); }, -1, 0},
      {"bg transparent", [&] { return gxplane_set_bg_alpha(n, GXALPHA_TRANSPARENT); }, 0,
       0x60000000ull},
      {"alpha bits outside the mask", [&] { return gxplane_set_fg_alpha(n, 0x1); }, -1, 0},
      {"fg palette", [&] { return gxplane_set_fg_palindex(n, 5); }, 0, 0x4800000500000000ull},
      {"fg palette 256", [&] { return gxplane_set_fg_palindex(n, 256); }, -1, 0},
      {"bg palette", [&] { return gxplane_set_bg_palindex(n, 255); }, 0, 0x480000ffull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty pair, so a refused call must leave exactly 0.
    gxplane_set_channels(n, 0);
    EXPECT_EQ(c.set(), c.ret);
    EXPECT_EQ(gxplane_channels(n), c.want);
  }
  // A refused setter leaves a set pair as it was.
  ASSERT_EQ(gxplane_set_fg_rgb8(n, 10, 20, 30), 0);
  ASSERT_EQ(gxplane_set_bg_palindex(n, 7), 0);
  const uint64_t set = gxplane_channels(n);
  EXPECT_EQ(gxplane_set_bg_rgb8(n, 0, 256, 0), -1);
  EXPECT_EQ(gxplane_channels(n), set);
  // Going back to the default clears the set mark and the alpha but leaves the colour bits and the
  // other channel: 0x400a141e48000007 becomes 0x000a141e48000007.
  EXPECT_EQ(gxplane_set_fg_default(n), set & ~(0x7000000000000000ull));
  EXPECT_TRUE(gxchannels_fg_default_p(gxplane_channels(n)));
  gxplane_set_bg_default(n);
  EXPECT_TRUE(gxchannels_bg_default_p(gxplane_channels(n)));
  gxplane_set_channels(n, 0);
  // Each call replaces one half and returns the whole new pair, so the second result still carries
  // the foreground of the first.
  EXPECT_EQ(gxplane_set_fchannel(n, 0x40112233u), 0x4011223300000000ull);
  EXPECT_EQ(gxplane_set_bchannel(n, 0x40445566u), 0x4011223340445566ull);
}

TEST_F(OfflineTest, PlaneStyles) {
  // The last bit lies above the sixteen that a style holds; it is dropped silently, not refused.
  gxplane_set_styles(stdn, GXSTYLE_BOLD | GXSTYLE_ITALIC | 0x10000);
  EXPECT_EQ(gxplane_styles(stdn), GXSTYLE_BOLD | GXSTYLE_ITALIC);
  gxplane_on_styles(stdn, GXSTYLE_UNDERLINE);
  EXPECT_EQ(gxplane_styles(stdn), GXSTYLE_BOLD | GXSTYLE_ITALIC | GXSTYLE_UNDERLINE);
  // Turning off a style that is not on changes nothing, so STRUCK may be named here along with
  // BOLD.
  gxplane_off_styles(stdn, GXSTYLE_BOLD | GXSTYLE_STRUCK);
  EXPECT_EQ(gxplane_styles(stdn), GXSTYLE_ITALIC | GXSTYLE_UNDERLINE);
  // Later writes carry them.
  gxplane_set_styles(stdn, GXSTYLE_BOLD);
  ASSERT_EQ(gxplane_set_fg_rgb8(stdn, 1, 2, 3), 0);
  ASSERT_EQ(gxplane_putstr_yx(stdn, 0, 0, "z"), 1);
  uint16_t style = 0;
  uint64_t channels = 0;
  char* egc = gxplane_at_yx(stdn, 0, 0, &style, &channels);
  ASSERT_NE(egc, nullptr);
  EXPECT_STREQ(egc, "z");
  // The text returned for a cell is a copy that the caller has to free.
  free(egc);
  EXPECT_EQ(style, GXSTYLE_BOLD);
  EXPECT_EQ(gxchannels_fg_rgb(channels), 0x010203u);
}

// ---- invalid arguments ----

TEST_F(OfflineTest, EveryContextCallRefusesInvalidArguments) {
  // Valid objects for the other parameters, so that each case has just the one invalid argument it
  // is named after.
  gxinput ni{};
  gxinput vec[2] = {};
  gxstats stats{};
  glyphane_options o{};
  struct Case {
    const char* name;
    // All results are widened to long. An unsigned 32-bit error value stays 0xffffffff there
    // instead of turning into -1 where long has 64 bits.
    std::function<long()> call;
    long want;
    const char* logged;  // a part of the error logged; null when nothing is
  } const cases[] = {
      {"stop NULL", [] { return long{glyphane_stop(nullptr)}; }, 0, nullptr},
      {"drop planes NULL",
       [] {
         // A call without a result is wrapped to return 0, so its logged text is the real check;
         // the other void calls below work the same way.
         glyphane_drop_planes(nullptr);
         return 0L;
       },
       0, "invalid NULL context"},
      {"lex margins NULL string", [&] { return long{glyphane_lex_margins(nullptr, &o)}; }, -1,
       "invalid NULL margin string"},
      {"lex margins NULL options", [] { return long{glyphane_lex_margins("1", nullptr)}; }, -1,
       "invalid NULL options"},
      {"version components NULL",
       [] {
         glyphane_version_components(nullptr, nullptr, nullptr, nullptr);
         return 0L;
       },
       0, nullptr},
      {"enter alternate screen NULL", [] { return long{glyphane_enter_alternate_screen(nullptr)}; },
       -1, "invalid NULL context"},
      {"leave alternate screen NULL", [] { return long{glyphane_leave_alternate_screen(nullptr)}; },
       -1, "invalid NULL context"},
      {"debug NULL context",
       [] {
         glyphane_debug(nullptr, stdout);
         return 0L;
       },
       0, "invalid NULL context"},
      {"debug NULL stream",
       [&] {
         glyphane_debug(gx, nullptr);
         return 0L;
       },
       0, "invalid NULL stream"},
      {"debug into NULL buffer",
       [&] {
         glyphane_debug_fbuf(gx, nullptr);
         return 0L;
       },
       0, "invalid NULL buffer"},
      {"get NULL context",
       [&] {
         // A value other than the error id, to show that the record is overwritten even when there
         // is no context. Only the right result together with the right id is turned into the
         // expected -1.
         ni.id = 7;
         const long r = static_cast<long>(glyphane_get(nullptr, nullptr, &ni));
         return r == 0xffffffffL && ni.id == 0xffffffffu ? -1L : r;
       },
       -1, "no input for a NULL context"},
      {"get without an input layer",
       [&] { return static_cast<long>(glyphane_get(gx, nullptr, nullptr)); }, 0xffffffffL,
       "no input for this context"},
      {"getvec NULL vector", [&] { return long{glyphane_getvec(gx, nullptr, nullptr, 2)}; }, -1,
       "invalid event vector (2)"},
      {"getvec negative count", [&] { return long{glyphane_getvec(gx, nullptr, vec, -1)}; }, -1,
       "invalid event vector (-1)"},
      {"getvec no room", [&] { return long{glyphane_getvec(gx, nullptr, vec, 0)}; }, 0, nullptr},
      {"getvec without an input layer",
       [&] {
         const long r = glyphane_getvec(gx, nullptr, vec, 2);
         // The first event must carry the error id as well; 99 is a result the call cannot be
         // expected to give, so it points at the record.
         return vec[0].id == 0xffffffffu ? r : 99L;
       },
       -1, "no input for this context"},
      {"linesigs disable NULL", [] { return long{glyphane_linesigs_disable(nullptr)}; }, -1,
       "glyphane_linesigs_disable:"},
      {"linesigs enable without an input layer", [&] { return long{glyphane_linesigs_enable(gx)}; },
       -1, "glyphane_linesigs_enable:"},
      {"stats NULL context",
       [&] {
         glyphane_stats(nullptr, &stats);
         return 0L;
       },
       0, "invalid NULL context"},
      {"stats NULL record",
       [&] {
         glyphane_stats(gx, nullptr);
         return 0L;
       },
       0, "invalid NULL statistics record"},
      {"stats reset NULL context",
       [] {
         glyphane_stats_reset(nullptr, nullptr);
         return 0L;
       },
       0, "invalid NULL context"},
      {"channels NULL plane", [] { return static_cast<long>(gxplane_channels(nullptr)); }, 0,
       "invalid NULL plane"},
      {"styles NULL plane", [] { return long{gxplane_styles(nullptr)}; }, 0, "invalid NULL plane"},
      {"set channels NULL plane",
       [] {
         gxplane_set_channels(nullptr, 1);
         return 0L;
       },
       0, "invalid NULL plane"},
      {"set fchannel NULL plane",
       [] { return static_cast<long>(gxplane_set_fchannel(nullptr, 1)); }, 0, "invalid NULL plane"},
      {"set bchannel NULL plane",
       [] { return static_cast<long>(gxplane_set_bchannel(nullptr, 1)); }, 0, "invalid NULL plane"},
      {"fg rgb8 NULL plane", [] { return long{gxplane_set_fg_rgb8(nullptr, 1, 1, 1)}; }, -1,
       "invalid NULL plane"},
      {"bg rgb NULL plane", [] { return long{gxplane_set_bg_rgb(nullptr, 1)}; }, -1,
       "invalid NULL plane"},
      {"fg clipped NULL plane",
       [] {
         gxplane_set_fg_rgb8_clipped(nullptr, 1, 1, 1);
         return 0L;
       },
       0, "invalid NULL plane"},
      {"bg alpha NULL plane", [] { return long{gxplane_set_bg_alpha(nullptr, 0)}; }, -1,
       "invalid NULL plane"},
      {"fg palindex NULL plane", [] { return long{gxplane_set_fg_palindex(nullptr, 1)}; }, -1,
       "invalid NULL plane"},
      {"fg default NULL plane", [] { return static_cast<long>(gxplane_set_fg_default(nullptr)); },
       0, "invalid NULL plane"},
      {"styles on NULL plane",
       [] {
         gxplane_on_styles(nullptr, 1);
         return 0L;
       },
       0, "invalid NULL plane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps one case's message from satisfying the next.
    LogCapture log(GXLOGLEVEL_ERROR);
    EXPECT_EQ(c.call(), c.want);
    const std::string logged = log.text();
    // Where no message is expected the log has to be empty, so a call that accepts null must do so
    // without an error.
    if (c.logged) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

// Refusals that come before anything is acquired: the direct message, no context, whatever
// the log level.
TEST(ContextOffline, StartupRefusals) {
  struct Case {
    const char* name;
    glyphane_options opts;
    // Kept apart from the options as a plain int, because some of the values are outside the
    // levels the options' field is meant for.
    int level;
    const char* message;
  };
  // Takes the sides in the same order as the margin text: top, right, bottom, left.
  auto with = [](int mt, int mr, int mb, int ml) {
    glyphane_options o{};
    o.margin_t = mt;
    o.margin_r = mr;
    o.margin_b = mb;
    o.margin_l = ml;
    return o;
  };
  const Case cases[] = {
      {"negative right margin", with(0, -1, 0, 0), 0,
       "Provided an illegal negative margin, refusing to start\n"},
      {"negative bottom margin", with(0, 0, INT_MIN, 0), 0,
       "Provided an illegal negative margin, refusing to start\n"},
      {"log level 8", with(0, 0, 0, 0), 8, "Invalid loglevel 8\n"},
      {"log level INT_MAX", with(0, 0, 0, 0), INT_MAX, "Invalid loglevel 2147483647\n"},
      {"log level -2", with(0, 0, 0, 0), -2, "Invalid loglevel -2\n"},
  };
  // The level is a global that the loop changes; it is put back at the end for the tests that
  // follow.
  const int saved = loglevel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glyphane_options o = c.opts;
    o.flags = GXOPTION_KEEP_LOCALE;
    // Copying the bytes puts an out-of-range number into the field without converting it to the
    // field's own type. It relies on that field being as large as an int.
    memcpy(&o.loglevel, &c.level, sizeof(int));
    // Silencing the log first shows that the refusals are printed directly. It also gives a known
    // value to compare with after the call.
    loglevel = GXLOGLEVEL_SILENT;
    testing::internal::CaptureStderr();
    EXPECT_EQ(glyphane_core_init(&o, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(loglevel, GXLOGLEVEL_SILENT);  // not set before the options passed
  }
  loglevel = saved;
}

}  // namespace
