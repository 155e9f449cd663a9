// The test terminal itself: screen reading, replies (libvterm's and scripted), input,
// resizing, time limits, standard error and the child's own assertions.
#include "vtpty.h"

#include <gtest/gtest-spi.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using gxtest::Millis;
using gxtest::Rgb;
using gxtest::Times;
using gxtest::Vt;

// Writes to the child's stdout without stdio buffering.
void out(std::string_view s) { ASSERT_TRUE(gxtest::write_all(STDOUT_FILENO, s)); }

// ---- byte escaping ----

TEST(EscapeBytes, PrintableForms) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view want;
  };
  // The control-byte row passes an explicit length of 3 because a string_view built from a plain
  // literal ends at the first NUL and would be empty here.
  const Case cases[] = {
      {"plain text stays", "abc 123", "abc 123"},
      {"ESC", "\x1b[1m", "\\e[1m"},
      {"CR and LF", "a\r\nb", "a\\r\\nb"},
      {"tab", "\t", "\\t"},
      {"backslash doubled", "\\e", "\\\\e"},
      {"other control byte", std::string_view("\x00\x01\x7f", 3), "\\x00\\x01\\x7f"},
      {"UTF-8 as hex", "\xc3\xa9", "\\xc3\\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gxtest::escape_bytes(c.in), c.want);
  }
}

TEST(EscapeBytes, TextKeepsLineBreaksAndTailDropsTheStart) {
  // ESC and CR are escaped, while LF stays a real line break so that multi-line text remains
  // readable.
  EXPECT_EQ(gxtest::escape_text("a\x1b\nb\r\n"), "a\\e\nb\\r\n");
  // The limit counts bytes kept from the end: 10 bytes with a limit of 4 leave "6789" and report
  // the other 6. Input within the limit, as in the next check, gets no prefix but is still
  // escaped.
  EXPECT_EQ(gxtest::escape_tail("0123456789", 4), "(6 earlier bytes not shown) 6789");
  EXPECT_EQ(gxtest::escape_tail("\x1b", 4), "\\e");
}

// ---- the screen ----

// The example at the top of vtpty.h.
TEST(VtScreen, HeaderExample) {
  // Raw input is set up by the terminal itself here, so the child can read replies and keys that
  // carry no newline.
  gxtest::Vt vt({.rows = 10, .cols = 40, .raw_input = true});
  vt.script("\x1b[c", "\x1b[?62;4c");
  ASSERT_TRUE(vt.start([] {
    gxtest::write_all(1, "\x1b[1mhello\x1b[m\x1b[c");
    // read_until returns everything up to and including the marker, so comparing the whole string
    // also catches stray bytes in front of the reply.
    EXPECT_EQ(gxtest::read_until(0, "c", gxtest::Millis{2000}), "\x1b[?62;4c");
    // The lambda's return value becomes the child's exit code, which finish() expects to be 0 by
    // default.
    return gxtest::read_until(0, "q", gxtest::Millis{2000}) == "q" ? 0 : 1;
  }));
  ASSERT_TRUE(vt.wait_text("hello"));
  ASSERT_TRUE(vt.send("q"));
  EXPECT_TRUE(vt.finish());
  EXPECT_TRUE(vt.cell(0, 0).bold);
}

TEST(VtScreen, ColouredBoldTextAndCursor) {
  Vt vt({.rows = 5, .cols = 20});
  ASSERT_TRUE(vt.start([] {
    // "red" fills columns 0 to 2 and the space column 3, so the "p" checked below is in column 4.
    // The last sequence counts from 1, so 3;5 becomes Pos{2, 4}.
    out("\x1b[1;38;2;255;0;0mred\x1b[m plain\x1b[3;5H");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.row_text(0), "red plain");
  const gxtest::Cell r = vt.cell(0, 0);
  EXPECT_EQ(r.text, "r");
  EXPECT_EQ(r.width, 1);
  EXPECT_FALSE(r.fg_default);
  EXPECT_EQ(r.fg, (Rgb{255, 0, 0}));
  // A colour given directly as RGB has no palette entry, which is reported as index -1.
  EXPECT_EQ(r.fg_index, -1);
  EXPECT_TRUE(r.bold);
  EXPECT_TRUE(r.bg_default);
  const gxtest::Cell p = vt.cell(0, 4);
  EXPECT_EQ(p.text, "p");
  EXPECT_FALSE(p.bold);
  EXPECT_TRUE(p.fg_default);
  // A default colour still resolves to a concrete RGB value; fg_default is what tells it apart
  // from the same colour set explicitly.
  EXPECT_EQ(p.fg, vt.default_fg());
  EXPECT_EQ(vt.cursor(), (gxtest::Pos{2, 4}));
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.output(), "\x1b[1;38;2;255;0;0mred\x1b[m plain\x1b[3;5H");
}

TEST(VtScreen, Attributes) {
  struct Case {
    const char* name;
    const char* sgr;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    bool (*check)(const gxtest::Cell&);
  };
  const Case cases[] = {
      {"italic", "\x1b[3m", [](const gxtest::Cell& c) { return c.italic && !c.bold; }},
      {"underline", "\x1b[4m", [](const gxtest::Cell& c) { return c.underline == 1; }},
      {"reverse", "\x1b[7m", [](const gxtest::Cell& c) { return c.reverse; }},
      {"strike", "\x1b[9m", [](const gxtest::Cell& c) { return c.strike; }},
      {"palette foreground", "\x1b[38;5;196m",
       [](const gxtest::Cell& c) {
         // Index 196 lies in the 6x6x6 colour cube that starts at 16: 196 = 16 + 36 * 5, so red is
         // at its highest level and green and blue are at 0.
         return c.fg_index == 196 && c.fg == Rgb{255, 0, 0};
       }},
      {"basic background", "\x1b[44m",
       [](const gxtest::Cell& c) { return !c.bg_default && c.bg_index == 4 && c.fg_default; }},
      {"RGB background", "\x1b[48;2;1;2;3m",
       [](const gxtest::Cell& c) {
         return c.bg == Rgb{1, 2, 3} && c.bg_index == -1;
       }},
      {"reset", "\x1b[1;3;4m\x1b[m",
       [](const gxtest::Cell& c) { return !c.bold && !c.italic && c.underline == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh terminal, so attributes set by one case cannot leak into the next.
    Vt vt({.rows = 2, .cols = 10});
    const std::string text = std::string(c.sgr) + "x";
    ASSERT_TRUE(vt.start([&text] {
      out(text);
      return 0;
    }));
    ASSERT_TRUE(vt.finish());
    EXPECT_TRUE(c.check(vt.cell(0, 0)));
  }
}

TEST(VtScreen, WideGlyphCursorVisibilityAndScrollback) {
  Vt vt({.rows = 3, .cols = 10});
  ASSERT_TRUE(vt.start([] {
    // Five lines on a three-row screen push "one" and "two" into the scrollback. The last line
    // starts with a double-width glyph in columns 0 and 1, which puts "x" in column 2.
    out("one\r\ntwo\r\nthree\r\nfour\r\n\xe7\x95\x8cx\x1b[?25l");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.row_text(2), "\xe7\x95\x8cx");
  EXPECT_EQ(vt.cell(2, 0).width, 2);
  EXPECT_EQ(vt.cell(2, 0).text, "\xe7\x95\x8c");
  // The right half of a wide glyph is a cell of its own with width 0 and no text, so code walking
  // a row can skip it.
  EXPECT_EQ(vt.cell(2, 1).width, 0);
  EXPECT_EQ(vt.cell(2, 1).text, "");
  EXPECT_EQ(vt.cell(2, 2).text, "x");
  EXPECT_EQ(vt.cell(2, 5).text, "");  // never written
  EXPECT_EQ(vt.cell(9, 0).width, 0);  // outside the screen
  EXPECT_FALSE(vt.cursor_visible());
  EXPECT_EQ(vt.scrollback(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(vt.screen_text(), "three\nfour\n\xe7\x95\x8cx");
}

TEST(VtScreen, AlternateScreen) {
  Vt vt({.rows = 4, .cols = 10, .raw_input = true});
  ASSERT_TRUE(vt.start([] {
    // Switching to the alternate screen does not home the cursor, which stands after "main";
    // without the explicit home, "alt" would start at column 4.
    out("main\x1b[?1049h\x1b[Halt");
    (void)gxtest::read_until(STDIN_FILENO, "x", Millis{3000});
    out("\x1b[?1049l");
    return 0;
  }));
  // The child now blocks until it gets "x", which holds the alternate screen in place while it is
  // inspected.
  ASSERT_TRUE(vt.wait_text("alt"));
  EXPECT_TRUE(vt.altscreen());
  EXPECT_EQ(vt.row_text(0), "alt");
  ASSERT_TRUE(vt.send("x"));
  ASSERT_TRUE(vt.finish());
  EXPECT_FALSE(vt.altscreen());
  EXPECT_EQ(vt.row_text(0), "main");
}

// ---- replies ----

TEST(VtReplies, CursorPositionReportFromLibvterm) {
  Vt vt({.rows = 10, .cols = 20});
  ASSERT_TRUE(vt.start([] {
    // This has to come before the query: in line mode the tty would hold back the reply, which
    // contains no newline, and the read below would time out.
    EXPECT_EQ(gxtest::set_raw_input(STDIN_FILENO), 0);
    out("\x1b[3;7H\x1b[6n");
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "R", Millis{3000}), "\x1b[3;7R");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  ASSERT_EQ(vt.answers().size(), 1u);
  EXPECT_EQ(vt.answers()[0].query, "\x1b[6n");
  EXPECT_EQ(vt.answers()[0].reply, "\x1b[3;7R");
  EXPECT_FALSE(vt.answers()[0].scripted);
  // The offset is the position in the output just after the query: 6 bytes of cursor movement plus
  // 4 bytes of query give 10, the whole output.
  EXPECT_EQ(vt.answers()[0].offset, vt.output().size());
}

TEST(VtReplies, ScriptedDeviceAttributesReplaceLibvterms) {
  Vt vt;
  vt.script("\x1b[c", "\x1b[?62;4c");
  ASSERT_TRUE(vt.start([] {
    EXPECT_EQ(gxtest::set_raw_input(STDIN_FILENO), 0);
    out("\x1b[c");
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "c", Millis{3000}), "\x1b[?62;4c");
    // libvterm's own answer never follows.
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "c", Millis{100}), "");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  ASSERT_EQ(vt.answers().size(), 1u);
  EXPECT_TRUE(vt.answers()[0].scripted);
  EXPECT_EQ(vt.answers()[0].reply, "\x1b[?62;4c");
}

TEST(VtReplies, QuerySplitAcrossWritesIsMatched) {
  Vt vt({.raw_input = true});
  vt.script("\x1b[c", "\x1b[?62;4c");
  ASSERT_TRUE(vt.start([] {
    out("ab\x1b[");
    // The rest follows only once the terminal has read the first half.
    (void)gxtest::read_until(STDIN_FILENO, "g", Millis{3000});
    out("c");
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "c", Millis{3000}), "\x1b[?62;4c");
    return 0;
  }));
  // Waiting for the first half before sending "g" forces the query to arrive in two separate
  // reads; otherwise both writes could be read together and the split would go untested.
  ASSERT_TRUE(vt.wait_output("ab\x1b["));
  ASSERT_TRUE(vt.send("g"));
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.row_text(0), "ab");  // the query was a query, not text
  ASSERT_EQ(vt.answers().size(), 1u);
  EXPECT_TRUE(vt.answers()[0].scripted);
}

TEST(VtReplies, OnceThenLibvterm) {
  Vt vt({.raw_input = true});
  // The script is used up by the first query, so the second falls through to libvterm, whose own
  // answer is "\x1b[?1;2c".
  vt.script("\x1b[c", "\x1b[?64c", Times::Once);
  ASSERT_TRUE(vt.start([] {
    out("\x1b[c");
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "c", Millis{3000}), "\x1b[?64c");
    out("\x1b[c");
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "c", Millis{3000}), "\x1b[?1;2c");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  ASSERT_EQ(vt.answers().size(), 2u);
  EXPECT_TRUE(vt.answers()[0].scripted);
  EXPECT_FALSE(vt.answers()[1].scripted);
}

TEST(VtReplies, MuteTerminalAnswersOnlyScripts) {
  Vt vt({.mute = true, .raw_input = true});
  vt.script("\x1b[?u", "\x1b[?0u");
  ASSERT_TRUE(vt.start([] {
    // libvterm would answer both the cursor report and DA1 before the script's reply.
    out("\x1b[6n\x1b[c\x1b[?u");
    // The exact comparison proves the silence: any reply to the first two queries would stand in
    // front of this one.
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "u", Millis{3000}), "\x1b[?0u");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  // Queries that got no reply leave no entry in answers().
  ASSERT_EQ(vt.answers().size(), 1u);
  EXPECT_EQ(vt.answers()[0].query, "\x1b[?u");
}

TEST(VtReplies, EmptyScriptSwallowsTheQuery) {
  Vt vt({.raw_input = true});
  // An empty reply still counts as a match and keeps libvterm from answering. The later device
  // attributes query acts as a fence: a leaked cursor report would precede its reply.
  vt.script("\x1b[6n", "");
  ASSERT_TRUE(vt.start([] {
    out("\x1b[6n\x1b[c");
    EXPECT_EQ(gxtest::read_until(STDIN_FILENO, "c", Millis{3000}), "\x1b[?1;2c");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
}

TEST(VtReplies, BatchOfQueriesAnsweredInOrder) {
  // A start-up style batch in one write: libvterm answers what it knows, the scripts the
  // rest, each in the order of the queries.
  Vt vt({.raw_input = true});
  vt.script("\x1b]11;?\x1b\\", "\x1b]11;rgb:0000/0000/0000\x1b\\");
  vt.script("\x1b[?u", "\x1b[?1u");
  vt.script("\x1b[?1;1;0S", "\x1b[?1;0;256S");
  vt.script("\x1b[14t", "\x1b[4;600;800t");
  vt.script("\x1b[18t", "\x1b[8;24;80t");
  vt.script("\x1b[c", "\x1b[?62;4c");
  ASSERT_TRUE(vt.start([] {
    // Two graphics queries, "\x1b[?1;3;256S" and "\x1b[?2;1;0S", match no script exactly and stay
    // unanswered, which shows that a script matches its full parameters.
    out("\x1b[?1049h\x1b[6n\x1b[>u\x1b[=11u\x1b]11;?\x1b\\\x1b[?u\x1b[?2026$p"
        "\x1b[?1;3;256S\x1b[?2;1;0S\x1b[?1;1;0S\x1b[14t\x1b[18t\x1b[c");
    // Both sides are escaped so that a mismatch prints as readable text instead of live control
    // sequences.
    EXPECT_EQ(gxtest::escape_bytes(gxtest::read_until(STDIN_FILENO, "4c", Millis{3000})),
              gxtest::escape_bytes("\x1b[1;1R\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?1u"
                                   "\x1b[?2026;0$y\x1b[?1;0;256S\x1b[4;600;800t"
                                   "\x1b[8;24;80t\x1b[?62;4c"));
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  EXPECT_TRUE(vt.altscreen());
  // Six scripted replies plus libvterm's two, the cursor report and the mode 2026 report, make
  // eight.
  EXPECT_EQ(vt.answers().size(), 8u);
}

// ---- input and resizing ----

TEST(VtInput, BytesAndKeysArrive) {
  Vt vt({.raw_input = true});
  ASSERT_TRUE(vt.start([] {
    std::string got = gxtest::read_until(STDIN_FILENO, "\x1b[A", Millis{3000});
    out("\x1b[?1h");  // application cursor keys
    got += gxtest::read_until(STDIN_FILENO, "\x1bOA", Millis{3000});
    // The keys are echoed in escaped form; raw, they would move the cursor instead of appearing as
    // text.
    out("got:" + gxtest::escape_bytes(got));
    return 0;
  }));
  ASSERT_TRUE(vt.send(std::string("a\x01\r", 3)));
  ASSERT_TRUE(vt.key(VTERM_KEY_UP));
  // The key's encoding depends on the mode the terminal has seen. Without this wait the second
  // press could still be sent as "\x1b[A", and the child would wait in vain for "\x1bOA".
  ASSERT_TRUE(vt.wait_output("\x1b[?1h"));
  ASSERT_TRUE(vt.key(VTERM_KEY_UP));
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.row_text(0), "got:a\\x01\\r\\e[A\\eOA");
}

TEST(VtInput, MouseReportFollowsTheChildsMode) {
  Vt vt({.raw_input = true});
  ASSERT_TRUE(vt.start([] {
    // libvterm takes only the first mode of a DECSET with several: one at a time.
    out("\x1b[?1000h\x1b[?1006h");
    const std::string got = gxtest::read_until(STDIN_FILENO, "M", Millis{3000});
    out("got:" + gxtest::escape_bytes(got));
    return 0;
  }));
  // The press must come after both modes have been processed, since they decide whether it is
  // reported and in which format.
  ASSERT_TRUE(vt.wait_output("\x1b[?1006h"));
  // Mode 1000 reports buttons but not plain motion, so this sends nothing and just sets the
  // position. Row 2, column 4 is reported column first and counted from 1, as 5;3, and button 1 as
  // code 0.
  ASSERT_TRUE(vt.mouse_move(2, 4));
  ASSERT_TRUE(vt.mouse_button(1, true));
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.row_text(0), "got:\\e[<0;5;3M");
}

// Written from a signal handler and polled in a loop, hence volatile sig_atomic_t.
volatile sig_atomic_t g_winch = 0;

TEST(VtInput, ResizeReachesTheChild) {
  Vt vt({.rows = 24, .cols = 80});
  ASSERT_TRUE(vt.start([] {
    struct sigaction sa {};
    sa.sa_handler = [](int) { g_winch = 1; };
    sigaction(SIGWINCH, &sa, nullptr);
    // Printed after the handler is installed: the parent resizes once it sees this text, and an
    // earlier SIGWINCH would be ignored by default and lost.
    out("ready\r\n");
    // Polls for at most about 3 seconds (300 times 10 ms), so a missing signal shows up as winch=0
    // rather than a hang.
    for (int i = 0; i < 300 && g_winch == 0; ++i) {
      usleep(10000);
    }
    winsize ws{};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
    out("winch=" + std::to_string(g_winch) + " rows=" + std::to_string(ws.ws_row) +
        " cols=" + std::to_string(ws.ws_col));
    return 0;
  }));
  ASSERT_TRUE(vt.wait_text("ready"));
  ASSERT_TRUE(vt.resize(10, 30));
  EXPECT_EQ(vt.rows(), 10);
  EXPECT_EQ(vt.cols(), 30);
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.row_text(1), "winch=1 rows=10 cols=30");
}

// ---- time limits and failures ----

TEST(VtLimits, HungChildIsKilledAndItsBytesShown) {
  Vt vt;
  ASSERT_TRUE(vt.start([] {
    out("partial\x1b[1m");
    pause();
    return 0;
  }));
  const testing::AssertionResult r = vt.wait_exit(Millis{300});
  EXPECT_FALSE(r);
  // Time limits are scaled before use, so the expected message is built from the scaled value and
  // not from a literal 300.
  const std::string want = "timed out after " +
                           std::to_string(gxtest::scaled(Millis{300}).count()) +
                           " ms waiting for the child to exit";
  EXPECT_PRED_FORMAT2(testing::IsSubstring, want, r.message());
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "partial\\e[1m", r.message());
  EXPECT_TRUE(vt.timed_out());
  EXPECT_FALSE(vt.running());
  // Running out of time in wait_exit kills the child, so it is already gone when the call returns.
  EXPECT_EQ(vt.term_signal(), SIGKILL);
}

TEST(VtLimits, FinishReportsThroughGoogleTest) {
  // The macro demands exactly one non-fatal failure containing the given text, here the child's
  // output quoted in the failure message.
  EXPECT_NONFATAL_FAILURE(
      {
        Vt vt;
        ASSERT_TRUE(vt.start([] {
          out("stuck here");
          pause();
          return 0;
        }));
        EXPECT_TRUE(vt.finish(0, Millis{200}));
      },
      "stuck here");
}

TEST(VtLimits, WaitFailsAtOnceWhenTheChildEnded) {
  // The limit is far longer than the test should take, so a wait that overlooked the child's end
  // would stand out as a minute's stall.
  Vt vt({.timeout = Millis{60000}});
  ASSERT_TRUE(vt.start([] {
    out("bye");
    return 3;
  }));
  const testing::AssertionResult r = vt.wait_text("never");
  EXPECT_FALSE(r);
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "the child ended before \"never\" on the screen",
                      r.message());
  EXPECT_FALSE(vt.timed_out());
  EXPECT_EQ(vt.exit_code(), 3);
  // finish may be called again after the child has ended; it compares the same exit code, 3, with
  // each expected value.
  EXPECT_FALSE(vt.finish(0));
  EXPECT_TRUE(vt.finish(3));
}

TEST(VtLimits, ChildAssertionsAndExceptionsFailTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        Vt vt;
        ASSERT_TRUE(vt.start([] {
          // The body still returns 0, so it is the failed expectation that must reach the parent's
          // test, not a bad return value.
          EXPECT_EQ(1 + 1, 3) << "child arithmetic";
          return 0;
        }));
        EXPECT_TRUE(vt.finish());
      },
      "child arithmetic");
  // finish is given 125 as the exit code to expect from a body that ends by throwing; the
  // exception's text must still be reported as a failure.
  EXPECT_NONFATAL_FAILURE(
      {
        Vt vt;
        ASSERT_TRUE(vt.start([]() -> int { throw std::runtime_error("scenario broke"); }));
        EXPECT_TRUE(vt.finish(125));
      },
      "scenario broke");
}

#if defined(__SANITIZE_ADDRESS__)
// Where the child keeps, then forgets, its allocation.
char* volatile g_lost = nullptr;

TEST(VtLimits, LeakInTheChildFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        Vt vt;
        ASSERT_TRUE(vt.start([] {
          // The pointer itself is volatile, so both stores must really happen. The second
          // overwrites the sole reference to the 64 bytes, which the leak check then finds
          // unreachable.
          g_lost = new char[64];
          g_lost = nullptr;
          return 0;
        }));
        EXPECT_TRUE(vt.finish());
      },
      "the terminal's child leaked memory");
}
#endif

// ---- standard error and programs ----

TEST(VtStderr, CapturedApartFromTheScreen) {
  Vt vt({.rows = 3, .cols = 20});
  ASSERT_TRUE(vt.start([] {
    // stderr is unbuffered, so this text is written at once, ahead of the direct write that
    // follows.
    std::fputs("to-err\n", stderr);
    out("to-out");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.stderr_output(), "to-err\n");
  EXPECT_EQ(vt.screen_text(), "to-out");
}

TEST(VtStderr, LeftOnThePtyWhenAsked) {
  Vt vt({.rows = 3, .cols = 20, .stderr_to_pty = true});
  ASSERT_TRUE(vt.start([] {
    std::fputs("to-err\n", stderr);
    out("to-out");
    return 0;
  }));
  ASSERT_TRUE(vt.finish());
  EXPECT_EQ(vt.stderr_output(), "");
  // The line feed must also return the cursor to column 0; otherwise "to-out" would begin at
  // column 6 of the second row.
  EXPECT_EQ(vt.screen_text(), "to-err\nto-out");
}

TEST(VtProgram, ExternalProgramAndEnvironment) {
  Vt vt({.rows = 3, .cols = 30, .env = {{"GXTEST_WORD", "hello"}, {"GXTEST_GONE", std::nullopt}}});
  // Set in the parent first, so that the nullopt entry has an inherited variable to remove.
  setenv("GXTEST_GONE", "still here", 1);
  // The form ${GXTEST_GONE-unset} falls back when the variable is absent but not when it is empty,
  // so it tells removal from blanking.
  ASSERT_TRUE(
      vt.start({"sh", "-c", "printf '%s \\033[1m%s' \"$GXTEST_WORD\" \"${GXTEST_GONE-unset}\""}));
  ASSERT_TRUE(vt.finish());
  unsetenv("GXTEST_GONE");
  EXPECT_EQ(vt.row_text(0), "hello unset");
  // "hello " takes columns 0 to 5, so column 6 is the first character after the switch to bold.
  EXPECT_TRUE(vt.cell(0, 6).bold);
}

TEST(VtProgram, MissingProgram) {
  Vt vt;
  // start succeeds even though the program does not exist; the failure appears later as exit code
  // 127, as in a shell, with the reason on standard error.
  ASSERT_TRUE(vt.start({"/nonexistent/gxtest-program"}));
  ASSERT_TRUE(vt.finish(127));
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "cannot run /nonexistent/gxtest-program",
                      vt.stderr_output());
}

}  // namespace
