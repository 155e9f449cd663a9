// The terminal description: the escape table, composed escapes, versions, styles, the
// alternate screen and the text that leaves the terminal as it was found.
#include "termdesc.h"

#include <gtest/gtest.h>
#include <term.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fbuf.h"

namespace {

// A description with the escape table being built.
struct building {
  tinfo ti;
  // grow_esc_table updates both through pointers: the bytes allocated and the bytes in use. They
  // belong to this one table and must be passed on together with it from call to call.
  size_t tablelen = 0;
  size_t tableused = 0;
  // Runs on a failed assertion as well, so a test that stops early still frees the table.
  ~building() { free_terminfo_cache(&ti); }
  int add(escape_e e, const char* text) {
    return grow_esc_table(&ti, text, e, &tablelen, &tableused);
  }
};

TEST(EscapeTable, AppendAndLookUp) {
  building b;
  EXPECT_EQ(get_escape(&b.ti, ESCAPE_CUP), nullptr);
  ASSERT_EQ(b.add(ESCAPE_CUP, "\x1b[%i%p1%d;%p2%dH"), 0);
  ASSERT_EQ(b.add(ESCAPE_SGR0, "\x1b[0m"), 0);
  // The index is the offset of the text plus one, so the first escape at offset 0 gets 1 and zero
  // is left to mean undefined. The first text has 16 characters and its NUL, so the next starts at
  // 17 and gets 18.
  EXPECT_EQ(b.ti.escindices[ESCAPE_CUP], 1);
  EXPECT_EQ(b.ti.escindices[ESCAPE_SGR0], 18);
  EXPECT_STREQ(get_escape(&b.ti, ESCAPE_SGR0), "\x1b[0m");
  EXPECT_EQ(b.tableused, 17u + 5u);
  EXPECT_EQ(b.tablelen, 17u + 4020u);  // one growth holds both
}

TEST(EscapeTable, RedefinitionRefused) {
  building b;
  ASSERT_EQ(b.add(ESCAPE_BOLD, "\x1b[1m"), 0);
  testing::internal::CaptureStderr();
  // The message shows the number of the escape and the text already stored. The first definition
  // must survive, as the lookup below shows.
  EXPECT_EQ(b.add(ESCAPE_BOLD, "\x1b[2m"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Already defined escape 17 (\x1b[1m)\n");
  EXPECT_STREQ(get_escape(&b.ti, ESCAPE_BOLD), "\x1b[1m");
}

TEST(EscapeTable, FullTableRefusesTheNextEscape) {
  building b;
  // Fill the table with one long escape up to 65535 bytes in use.
  std::string big(65534, 'x');
  // With its NUL the text takes 65535 bytes. The next escape would start at that offset and need
  // the index 65536, one more than 16 bits can hold.
  ASSERT_EQ(b.add(ESCAPE_CUP, big.c_str()), 0);
  ASSERT_EQ(b.tableused, 65535u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(add_appsync_escapes_dcs(&b.ti, &b.tablelen, &b.tableused), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't add escape 38 to full table\n");
  // The first of the pair was refused, so the lookup must not find a half-made entry.
  EXPECT_EQ(get_escape(&b.ti, ESCAPE_BSUM), nullptr);
}

TEST(EscapeTable, LastOffsetStillFits) {
  building b;
  std::string big(65533, 'x');  // 65534 bytes with its NUL: the next escape starts at 65534
  ASSERT_EQ(b.add(ESCAPE_CUP, big.c_str()), 0);
  ASSERT_EQ(b.add(ESCAPE_SGR0, "\x1b[0m"), 0);
  // Offset 65534 plus one is the highest index the table accepts. One byte more in use and the
  // escape is refused, as in the test above.
  EXPECT_EQ(b.ti.escindices[ESCAPE_SGR0], 65535);
  EXPECT_STREQ(get_escape(&b.ti, ESCAPE_SGR0), "\x1b[0m");
}

struct pair_case {
  const char* name;
  int (*add)(tinfo*, size_t*, size_t*);
  escape_e first, second;
  const char* ftext;
  const char* stext;
};
const pair_case PAIRS[] = {
    {"synchronized update, DCS form", add_appsync_escapes_dcs, ESCAPE_BSUM, ESCAPE_ESUM,
     "\x1bP=1s\x1b\\", "\x1bP=2s\x1b\\"},
    {"palette push and pop", add_pushcolors_escapes, ESCAPE_SAVECOLORS, ESCAPE_RESTORECOLORS,
     "\x1b[#P", "\x1b[#Q"},
    {"curly underline", add_smulx_escapes, ESCAPE_SMULX, ESCAPE_SMULNOX, "\x1b[4:3m", "\x1b[4:0m"},
};

TEST(EscapeTable, ComposedPairs) {
  for (const pair_case& p : PAIRS) {
    SCOPED_TRACE(p.name);
    building b;
    ASSERT_EQ(p.add(&b.ti, &b.tablelen, &b.tableused), 0);
    EXPECT_STREQ(get_escape(&b.ti, p.first), p.ftext);
    EXPECT_STREQ(get_escape(&b.ti, p.second), p.stext);
    // Present already: nothing added, no redefinition message.
    const size_t used = b.tableused;
    testing::internal::CaptureStderr();
    // A second call must notice that both escapes are there. Simply adding them again would be
    // refused as a redefinition, with a message and -1.
    EXPECT_EQ(p.add(&b.ti, &b.tablelen, &b.tableused), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(b.tableused, used);
  }
}

TEST(EscapeTable, PaletteIndexUnchanged) {
  // The console's colour escapes write the index as given.
  EXPECT_STREQ(tiparm("\x1b[38;5;%p1%dm", 17), "\x1b[38;5;17m");
  // %i adds one to the first two parameters, because terminals count rows and columns from 1 while
  // callers count from 0.
  EXPECT_STREQ(tiparm("\x1b[%i%p1%d;%p2%dH", 0, 0), "\x1b[1;1H");
}

struct version_case {
  const char* a;
  const char* b;
  int sign;
};
// "3.5.2" comes before "3.5.10" and "1.9" before "1.10", where a comparison of text would say the
// opposite. A version with a further component is the greater one, and null comes before any
// version.
constexpr version_case VERSIONS[] = {
    {"0.20.0", "0.19.9", 1}, {"1.8", "1.8.2", -1},  {nullptr, "1", -1}, {"1.8.2", "1.8", 1},
    {"369", "369", 0},       {"10", "9", 1},        {"1.10", "1.9", 1}, {"3.5.2", "3.5.10", -1},
    {"1", nullptr, 1},       {nullptr, nullptr, 0},
};

TEST(Versions, ComponentsCompareAsNumbers) {
  for (const version_case& v : VERSIONS) {
    SCOPED_TRACE(std::string(v.a ? v.a : "(null)") + " vs " + (v.b ? v.b : "(null)"));
    const int r = compare_versions(v.a, v.b);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ((r > 0) - (r < 0), v.sign);
  }
}

TEST(Versions, NonNumericTextTerminates) {
  // Some ordering, and no endless walk.
  (void)compare_versions("abc", "1.");
  (void)compare_versions("1..2", ".");
  (void)compare_versions("", "");
}

TEST(Description, LongTermName) {
  tinfo ti;
  // Without a name there is nothing to describe, and the result is null. Otherwise it is a new
  // string that the caller frees.
  EXPECT_EQ(termdesc_longterm(&ti), nullptr);
  ti.termname = "Windows ConHost";
  char* n = termdesc_longterm(&ti);
  EXPECT_STREQ(n, "Windows ConHost");
  free(n);
  ti.termname = "XTerm";
  // The version has to come from the heap because free_terminfo_cache frees it. The name is a
  // literal and is not owned by the description.
  ti.termversion = strdup("379");
  n = termdesc_longterm(&ti);
  EXPECT_STREQ(n, "XTerm 379");
  free(n);
  free_terminfo_cache(&ti);
  EXPECT_EQ(ti.termversion, nullptr);
}

TEST(Description, SupportedStylesFollowEscapes) {
  building b;
  ASSERT_EQ(b.add(ESCAPE_BOLD, "\x1b[1m"), 0);
  ASSERT_EQ(b.add(ESCAPE_SMUL, "\x1b[4m"), 0);
  ASSERT_EQ(b.add(ESCAPE_SITM, "\x1b[3m"), 0);
  // -1 means that there is no such mask, so the styles follow from the escapes alone.
  build_supported_styles(&b.ti, -1);
  EXPECT_EQ(b.ti.supported_styles, unsigned(GXSTYLE_BOLD | GXSTYLE_UNDERLINE | GXSTYLE_ITALIC));
  // A no-colour-video mask naming underline removes that escape instead.
  b.ti.supported_styles = 0;
  build_supported_styles(&b.ti, 0x20000);
  EXPECT_EQ(b.ti.supported_styles, unsigned(GXSTYLE_BOLD | GXSTYLE_ITALIC));
  // With the escape gone too, code that looks it up cannot emit it by mistake.
  EXPECT_EQ(get_escape(&b.ti, ESCAPE_SMUL), nullptr);
}

// Runs f with a memory stream and returns what it wrote.
template <typename F>
std::string captured(F f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  f(fp);
  // The buffer and its length are only final once the stream is closed, so the string is built
  // afterwards. It uses the length and not a terminating NUL.
  fclose(fp);
  std::string s(buf, len);
  free(buf);
  return s;
}

struct altscreen_case {
  const char* name;
  uint32_t kbdlevel;
  const char* enter;
  const char* leave;
};
// On leaving, the keyboard state is undone before the switch of screens and set up again after it,
// because the main screen needs its own. The text for leaving therefore ends with the same
// keyboard escapes as the text for entering.
constexpr altscreen_case ALTSCREEN[] = {
    {"keyboard protocol", 11, "\x1b[?1049h\x1b[>u\x1b[=11u", "\x1b[<u\x1b[?1049l\x1b[>u\x1b[=11u"},
    {"no keyboard protocol", 0, "\x1b[?1049h\x1b[>2;1m\x1b[>4;1m",
     "\x1b[>2n\x1b[>4n\x1b[?1049l\x1b[>2;1m\x1b[>4;1m"},
};

TEST(Description, AlternateScreen) {
  for (const altscreen_case& a : ALTSCREEN) {
    SCOPED_TRACE(a.name);
    building b;
    ASSERT_EQ(b.add(ESCAPE_SMCUP, "\x1b[?1049h"), 0);
    ASSERT_EQ(b.add(ESCAPE_RMCUP, "\x1b[?1049l"), 0);
    b.ti.kbdlevel = a.kbdlevel;
    EXPECT_EQ(captured([&](FILE* fp) { EXPECT_EQ(enter_alternate_screen(fp, &b.ti, true), 0); }),
              a.enter);
    EXPECT_TRUE(b.ti.in_alt_screen);
    // Entering twice succeeds but writes nothing, so the keyboard state is not pushed a second
    // time without a matching pop.
    EXPECT_EQ(captured([&](FILE* fp) { EXPECT_EQ(enter_alternate_screen(fp, &b.ti, true), 0); }),
              "");
    EXPECT_EQ(captured([&](FILE* fp) { EXPECT_EQ(leave_alternate_screen(fp, &b.ti), 0); }),
              a.leave);
    EXPECT_FALSE(b.ti.in_alt_screen);
    EXPECT_EQ(captured([&](FILE* fp) { EXPECT_EQ(leave_alternate_screen(fp, &b.ti), 0); }), "");
  }
}

TEST(Description, AlternateScreenUnavailable) {
  tinfo ti;
  // The level is global, so it is put back to silent below. The checks in between are of the kind
  // that go on after a failure, so that line is reached.
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(captured([&](FILE* fp) { EXPECT_EQ(enter_alternate_screen(fp, &ti, true), -1); }), "");
  EXPECT_FALSE(ti.in_alt_screen);
  // Outside the alternate screen, leaving has nothing to do and succeeds. The flag is forced on to
  // reach the case of the missing escape.
  ti.in_alt_screen = true;
  EXPECT_EQ(captured([&](FILE* fp) { EXPECT_EQ(leave_alternate_screen(fp, &ti), -1); }), "");
  loglevel = GXLOGLEVEL_SILENT;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("enter_alternate_screen:"), std::string::npos) << err;
  EXPECT_NE(err.find("alternate screen is unavailable"), std::string::npos);
  EXPECT_NE(err.find("can't leave alternate screen"), std::string::npos);
}

struct undo_case {
  const char* name;
  uint32_t kbdlevel;
  char mouseproto;
  bool alt;
  const char* text;
};
// The order is fixed: mouse tracking off, then the keyboard, and the alternate screen last. Any
// non-zero keyboard level is undone by a pop, zero by resetting the key modifiers. The mouse
// protocol is a character that becomes the last digit of its mode, so '3' gives 1003, and 0 means
// no tracking.
constexpr undo_case UNDO[] = {
    {"nothing changed but the batch's keyboard push", UINT32_MAX, 0, false, "\x1b[<u"},
    {"keyboard protocol level", 1, 0, false, "\x1b[<u"},
    {"key modifiers set", 0, 0, false, "\x1b[>2m\x1b[>4m"},
    {"alternate screen", 0, 0, true, "\x1b[>2m\x1b[>4m\x1b[?1049l"},
    {"button tracking", 0, '0', false, "\x1b[>1s\x1b[?1000;1006l\x1b[>2m\x1b[>4m"},
    {"everything", 11, '3', true, "\x1b[>1s\x1b[?1003;1006l\x1b[<u\x1b[?1049l"},
};

TEST(Description, UndoText) {
  for (const undo_case& u : UNDO) {
    SCOPED_TRACE(u.name);
    building b;
    // The escape is defined in all the cases, so its absence from a text shows that the flag
    // decides and not the mere presence of the escape.
    ASSERT_EQ(b.add(ESCAPE_RMCUP, "\x1b[?1049l"), 0);
    b.ti.kbdlevel = u.kbdlevel;
    b.ti.mouseproto = u.mouseproto;
    b.ti.in_alt_screen = u.alt;
    fbuf f = {};
    ASSERT_EQ(termdesc_undo_text(&b.ti, &f), 0);
    EXPECT_EQ(std::string(f.buf, f.used), u.text);
    fbuf_free(&f);
  }
}

TEST(Description, RestoreTerminalWritesUndoText) {
  building b;
  ASSERT_EQ(b.add(ESCAPE_RMCUP, "\x1b[?1049l"), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe plays the terminal. The text is short enough to fit into its buffer, so the write does
  // not block although nobody reads yet.
  b.ti.ttyfd = fds[1];
  b.ti.kbdlevel = 0;
  b.ti.mouseproto = '2';
  b.ti.in_alt_screen = true;
  EXPECT_EQ(termdesc_restore_terminal(&b.ti), 0);
  // The state is cleared along with the terminal, so another restore would not undo the mouse and
  // the screen twice.
  EXPECT_FALSE(b.ti.in_alt_screen);
  EXPECT_EQ(b.ti.mouseproto, 0);
  char buf[128];
  const ssize_t n = read(fds[0], buf, sizeof(buf));
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
            "\x1b[>1s\x1b[?1002;1006l\x1b[>2m\x1b[>4m\x1b[?1049l");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
