// Input decoding: keys, mouse reports and the terminal's answers, fed straight to the
// decoder of an input context whose thread is not running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "in.h"
#include "internal.h"
#include "logging.h"
#include "recorded_keys.h"
#include "termdesc.h"

namespace {

// The fields of a gxinput that the tests compare. events() fills it with a braced list, so the
// order of the members has to match that list.
struct Event {
  uint32_t id;
  bool alt, shift, ctrl;
  gxtype_e evtype;
  int y, x;
};

// Drives an input context on the test's own thread: make() builds it, feed() passes bytes to
// process_melange() as one read, and events() empties the ring that decoding filled. Start-up is
// still open after SetUp(), so a test about later behaviour calls finish_startup() first, and a
// test that needs start-up again calls make() for a new context.
class Decoding : public testing::Test {
 protected:
  // The context is given this object's address and sees later changes to it:
  // MouseUsesTheSizeAsNowReported enlarges dimy and dimx without a new make(), and the next report
  // is judged by the new size.
  tinfo ti;
  // Not reset by make(), so counts add up over the contexts of one test. A table of cases has to
  // compare with a count taken before the case, while a new test starts from zero with a new
  // fixture.
  gxsharedstats stats{};
  inputctx* ictx = nullptr;
  FILE* infp = nullptr;

  void SetUp() override {
    ti.dimy = 24;
    ti.dimx = 80;
    // The terminal the tests expect to read back when no answer names another one.
    // IdentifyingAnswersWhileUnidentified replaces it with TERMINAL_UNKNOWN before its make().
    ti.qterm = TERMINAL_MSTERMINAL;
    // Comes before make(), which hands out the address of stats: locking a mutex that was not
    // initialised is undefined.
    pthread_mutex_init(&stats.lock, nullptr);
    make(0, 0, 0, 0, 0);
  }

  // Replaces the context with a new one, for other margins (left, top, right, bottom), for
  // draining, or to have start-up open again. A failed ASSERT returns from make() alone: called
  // from SetUp() it still keeps the test body from running, but a body that calls make() itself
  // carries on.
  void make(int l, int t, int r, int b, unsigned drain) {
    teardown();
    // Sets the level back as well, so a test that captures log output has to raise loglevel after
    // its make(), as DrainingCountsAndDiscards does.
    loglevel = GXLOGLEVEL_SILENT;
    // A valid stream with no terminal behind it. The bytes under test reach the decoder through
    // feed(), not through this stream.
    infp = fopen("/dev/null", "r");
    ASSERT_NE(nullptr, infp);
    ictx = create_inputctx(&ti, infp, l, t, r, b, &stats, drain, 1);
    ASSERT_NE(nullptr, ictx);
    ASSERT_EQ(0, prep_all_keys(ictx));
    ASSERT_EQ(0, build_cflow_automaton(ictx));
  }

  // Frees the context before closing the stream it was given, and clears both pointers, because
  // make() and TearDown() both come through here and would otherwise release the same objects
  // twice.
  void teardown() {
    free_inputctx(ictx);
    ictx = nullptr;
    if (infp) {
      fclose(infp);
      infp = nullptr;
    }
  }

  // loglevel is a global that outlives the fixture, and tests such as NoReadinessDescriptor end
  // with it raised.
  void TearDown() override {
    teardown();
    loglevel = GXLOGLEVEL_SILENT;
  }

  // Decodes bytes as one read (with `final`, no more bytes follow); returns how many were
  // consumed.
  int feed(std::string_view bytes, bool final = true) {
    std::vector<unsigned char> buf(bytes.begin(), bytes.end());
    // Goes in as the number of bytes available and comes back as the number consumed. Bytes left
    // over are not stored here: after a return of 0 for "\x1b[1;5", the test has to pass those
    // five bytes again together with the new ones.
    int used = static_cast<int>(buf.size());
    process_melange(ictx, buf.data(), &used, final);
    return used;
  }

  // Everything queued so far.
  std::vector<Event> events() {
    std::vector<Event> out;
    const timespec past{0, 0};
    gxinput ni;
    // Stops on the count instead of waiting for a timeout, as no thread will add more. Reading
    // empties the ring, so even a check such as events().empty() takes the events away, and the
    // next call shows just what was decoded since.
    while (ictx->ivalid > 0) {  // the thread is not running: nothing races this
      (void)internal_get(ictx, &past, &ni);
      out.push_back(Event{ni.id, ni.alt, ni.shift, ni.ctrl, ni.evtype, ni.y, ni.x});
    }
    return out;
  }

  // Ends start-up, as the primary device attributes do.
  void finish_startup() {
    // The handoff has to come first: inputlayer_get_responses() is the waiting side, and on this
    // single thread nothing could release it later. The responses belong to the caller, who frees
    // them.
    handoff_initial_responses(ictx);
    free_initial_responses(inputlayer_get_responses(ictx));
  }
};

// One read and the single event expected from it. evtype is GXTYPE_UNKNOWN where the bytes carry
// no event type; after a colon, 1 is a press, 2 a repeat and 3 a release.
struct KeyCase {
  const char* name;
  std::string in;
  uint32_t id;
  bool alt, shift, ctrl;
  gxtype_e evtype;
};

// The modifier parameter is 1 plus a sum of shift 1, alt 2 and ctrl 4: in "\x1b[1;6:2C", 6 - 1 = 5
// is shift and ctrl, and :2 makes it a repeat. Letters with ctrl come out in upper case, whether
// sent as the byte 0x03 or as "\x1b[97;5u", while alt leaves 'a' as it is. The final byte picks
// the meaning of a number: 13 is Enter before 'u' and F3 before '~'.
TEST_F(Decoding, Keys) {
  const KeyCase cases[] = {
      {"up", "\x1b[A", GXKEY_UP, 0, 0, 0, GXTYPE_UNKNOWN},
      {"ctrl right", "\x1b[1;5C", GXKEY_RIGHT, 0, 0, 1, GXTYPE_UNKNOWN},
      {"shift ctrl right repeat", "\x1b[1;6:2C", GXKEY_RIGHT, 0, 1, 1, GXTYPE_REPEAT},
      {"shift up", "\x1b[1;2A", GXKEY_UP, 0, 1, 0, GXTYPE_UNKNOWN},
      {"alt right", "\x1b[1;3C", GXKEY_RIGHT, 1, 0, 0, GXTYPE_UNKNOWN},
      {"ctrl home", "\x1b[1;5H", GXKEY_HOME, 0, 0, 1, GXTYPE_UNKNOWN},
      {"shift end", "\x1b[1;2F", GXKEY_END, 0, 1, 0, GXTYPE_UNKNOWN},
      {"shift F1", "\x1b[1;2P", GXKEY_F01, 0, 1, 0, GXTYPE_UNKNOWN},
      {"alt F4", "\x1b[1;3S", GXKEY_F04, 1, 0, 0, GXTYPE_UNKNOWN},
      {"ctrl F1 release", "\x1b[1;5:3P", GXKEY_F01, 0, 0, 1, GXTYPE_RELEASE},
      {"kitty ctrl a", "\x1b[97;5u", 'A', 0, 0, 1, GXTYPE_UNKNOWN},
      {"kitty keypad enter", "\x1b[57414u", GXKEY_ENTER, 0, 0, 0, GXTYPE_UNKNOWN},
      {"kitty keypad 1 release", "\x1b[57400;1:3u", '1', 0, 0, 0, GXTYPE_RELEASE},
      {"kitty enter", "\x1b[13u", GXKEY_ENTER, 0, 0, 0, GXTYPE_UNKNOWN},
      {"kitty backspace", "\x1b[127u", GXKEY_BACKSPACE, 0, 0, 0, GXTYPE_UNKNOWN},
      {"kitty ctrl backspace", "\x1b[127;5u", GXKEY_BACKSPACE, 0, 0, 1, GXTYPE_UNKNOWN},
      {"kitty left shift", "\x1b[57441;2u", GXKEY_LEFT_SHIFT, 0, 1, 0, GXTYPE_UNKNOWN},
      {"kitty F13", "\x1b[57376u", GXKEY_F13, 0, 0, 0, GXTYPE_UNKNOWN},
      {"shift F5", "\x1b[15;2~", GXKEY_F05, 0, 1, 0, GXTYPE_UNKNOWN},
      {"alt page up", "\x1b[5;3~", GXKEY_PGUP, 1, 0, 0, GXTYPE_UNKNOWN},
      {"F3 repeat", "\x1b[13;1:2~", GXKEY_F03, 0, 0, 0, GXTYPE_REPEAT},
      {"F3 release", "\x1b[13;1:3~", GXKEY_F03, 0, 0, 0, GXTYPE_RELEASE},
      {"kitty code in tilde form", "\x1b[57399;1:1~", '0', 0, 0, 0, GXTYPE_PRESS},
      {"modify-other ctrl a", "\x1b[27;5;97~", 'A', 0, 0, 1, GXTYPE_UNKNOWN},
      {"modify-other alt a", "\x1b[27;3;97~", 'a', 1, 0, 0, GXTYPE_UNKNOWN},
      {"modify-other ctrl shift tab", "\x1b[27;6;9~", 9, 0, 1, 1, GXTYPE_UNKNOWN},
      {"modify-other ctrl enter", "\x1b[27;5;13~", GXKEY_ENTER, 0, 0, 1, GXTYPE_UNKNOWN},
      {"F1 ss3", "\x1bOP", GXKEY_F01, 0, 0, 0, GXTYPE_UNKNOWN},
      {"F4 ss3", "\x1bOS", GXKEY_F04, 0, 0, 0, GXTYPE_UNKNOWN},
      {"F1 kitty", "\x1b[P", GXKEY_F01, 0, 0, 0, GXTYPE_UNKNOWN},
      {"ctrl F2 short", "\x1b[5Q", GXKEY_F02, 0, 0, 1, GXTYPE_UNKNOWN},
      {"F12", "\x1b[24~", GXKEY_F12, 0, 0, 0, GXTYPE_UNKNOWN},
      {"home vt", "\x1b[1~", GXKEY_HOME, 0, 0, 0, GXTYPE_UNKNOWN},
      {"end vt", "\x1b[4~", GXKEY_END, 0, 0, 0, GXTYPE_UNKNOWN},
      {"home rxvt", "\x1b[7~", GXKEY_HOME, 0, 0, 0, GXTYPE_UNKNOWN},
      {"end rxvt", "\x1b[8~", GXKEY_END, 0, 0, 0, GXTYPE_UNKNOWN},
      {"ctrl home vt", "\x1b[1;5~", GXKEY_HOME, 0, 0, 1, GXTYPE_UNKNOWN},
      {"linux F1", "\x1b[[A", GXKEY_F01, 0, 0, 0, GXTYPE_UNKNOWN},
      {"linux F5", "\x1b[[E", GXKEY_F05, 0, 0, 0, GXTYPE_UNKNOWN},
      {"delete", "\x1b[3~", GXKEY_DEL, 0, 0, 0, GXTYPE_UNKNOWN},
      {"alt x", "\x1bx", 'x', 1, 0, 0, GXTYPE_UNKNOWN},
      {"alt backspace", "\x1b\b", GXKEY_BACKSPACE, 1, 0, 0, GXTYPE_UNKNOWN},
      {"alt delete byte", "\x1b\x7f", GXKEY_BACKSPACE, 1, 0, 0, GXTYPE_UNKNOWN},
      {"lone escape", "\x1b", 27, 0, 0, 0, GXTYPE_UNKNOWN},
      {"ctrl c", "\x03", 'C', 0, 0, 1, GXTYPE_UNKNOWN},
      {"ctrl z", "\x1a", 'Z', 0, 0, 1, GXTYPE_UNKNOWN},
      {"tab", "\t", 9, 0, 0, 0, GXTYPE_UNKNOWN},
      {"return", "\r", GXKEY_ENTER, 0, 0, 0, GXTYPE_UNKNOWN},
      {"newline", "\n", GXKEY_ENTER, 0, 0, 0, GXTYPE_UNKNOWN},
      {"delete byte", "\x7f", GXKEY_BACKSPACE, 0, 0, 0, GXTYPE_UNKNOWN},
      {"backspace byte", "\b", GXKEY_BACKSPACE, 0, 0, 0, GXTYPE_UNKNOWN},
      {"letter", "q", 'q', 0, 0, 0, GXTYPE_UNKNOWN},
      {"two-byte utf8", "\xc3\xa9", 0xe9, 0, 0, 0, GXTYPE_UNKNOWN},
      {"three-byte utf8", "\xe2\x82\xac", 0x20ac, 0, 0, 0, GXTYPE_UNKNOWN},
      {"four-byte utf8", "\xf0\x9f\x98\x80", 0x1f600, 0, 0, 0, GXTYPE_UNKNOWN},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.in.size()), feed(c.in));
    const std::vector<Event> ev = events();
    // Ends the test on a wrong count, since the checks below index ev[0]. events() has emptied the
    // ring, so a case does not see the keys of the one before.
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(c.id, ev[0].id);
    EXPECT_EQ(c.alt, ev[0].alt);
    EXPECT_EQ(c.shift, ev[0].shift);
    EXPECT_EQ(c.ctrl, ev[0].ctrl);
    EXPECT_EQ(c.evtype, ev[0].evtype);
  }
}

// Ctrl+Space sends NUL: a space with ctrl, never an id of 0 (glyphane_get's timeout).
// Each recorded key's bytes as one read, then nothing more (a lone ESC waits for nothing),
// after start-up and with line signals off (a reported Ctrl+C is then a key, as in every
// terminal).
TEST_F(Decoding, RecordedKeysDecodeToOneEventEach) {
  finish_startup();
  // A new context still expects the cursor report asked for at start-up. With that outstanding, a
  // recorded key of the form "\x1b[1;5R", which is Ctrl+F3, would be taken as the report.
  ictx->coutstanding = 0;
  ictx->linesigs = 0;
  for (const gxtest::Recorded& r : gxtest::RECORDED) {
    SCOPED_TRACE(std::string(r.name) + " " + gxtest::escape_bytes(r.bytes));
    EXPECT_EQ(static_cast<int>(r.bytes.size()), feed(r.bytes));
    const std::vector<Event> ev = events();
    EXPECT_EQ(1u, ev.size());
    // A condition and not an ASSERT, so that one recording with a wrong count does not keep the
    // remaining ones from being tried.
    if (ev.size() == 1) {
      EXPECT_EQ(r.id, ev[0].id);
      EXPECT_EQ(r.alt, ev[0].alt);
      EXPECT_EQ(r.shift, ev[0].shift);
      EXPECT_EQ(r.ctrl, ev[0].ctrl);
    }
  }
}

TEST_F(Decoding, NulByteIsControlSpace) {
  // The explicit length keeps the NUL: built from the literal alone, the view would end before it
  // and be empty.
  feed(std::string_view("\0", 1));
  gxinput ni;
  const timespec past{0, 0};
  // Checks the return value and not just ni, because the return value is the one where 0 would
  // read as a timeout.
  EXPECT_EQ(uint32_t(' '), internal_get(ictx, &past, &ni));
  EXPECT_TRUE(ni.ctrl);
  EXPECT_FALSE(ni.alt);
  EXPECT_EQ(0, ictx->ivalid);
}

// A key report must name a Unicode scalar value or a key the library defines: an id of
// 0xffffffff reads as glyphane_get's error, 0 as its timeout.
TEST_F(Decoding, ImpossibleKeyCodesAreDropped) {
  // The cases sit on both sides of the limits: 0x10ffff and 0xd7ff are kept, while their
  // neighbours 0x110000 and 0xd800 are dropped. Above Unicode, 1115002 passes because it is the
  // value of GXKEY_UP.
  struct Case {
    const char* in;
    uint32_t id;  // 0: dropped
  };
  const Case cases[] = {
      {"\x1b[4294967295u", 0},
      {"\x1b[0u", 0},
      {"\x1b[0;5u", 0},
      {"\x1b[27;5;0~", 0},
      {"\x1b[1114112u", 0},  // 0x110000
      {"\x1b[55296u", 0},    // 0xd800, a surrogate
      {"\x1b[57343;2u", 0},  // 0xdfff
      {"\x1b[1115300u", 0},  // above Unicode, among the key codes but none of them
      {"\x1b[0;5:1~", 0},    // legacy number 0
      {"\x1b[1114111u", 0x10ffff},
      {"\x1b[57344u", 0xe000},  // private use, no functional key
      {"\x1b[55295u", 0xd7ff},
      {"\x1b[1115002u", GXKEY_UP},  // a key code as such
  };
  for (const Case& c : cases) {
    // Skips the leading ESC, so that a failure message does not send a live control sequence to
    // the terminal showing it.
    SCOPED_TRACE(c.in + 1);
    // A dropped code is still consumed to its last byte; otherwise its digits would turn up as
    // typed characters.
    EXPECT_EQ(static_cast<int>(strlen(c.in)), feed(c.in));
    const std::vector<Event> ev = events();
    if (c.id == 0) {
      // The streamed ev[0] is evaluated just when the expectation fails, and then there is an
      // element to read.
      EXPECT_TRUE(ev.empty()) << ev[0].id;
    } else {
      ASSERT_EQ(1u, ev.size());
      EXPECT_EQ(c.id, ev[0].id);
    }
  }
}

// Alt as an Escape prefix, and keys that begin escapes, when the bytes come in pieces. Each
// read holds what the last one kept plus what arrived since.
TEST_F(Decoding, AltPrefixAcrossReads) {
  using namespace std::string_literals;
  struct Read {
    std::string bytes;
    bool final;
  };
  struct Want {
    uint32_t id;
    bool alt, shift, ctrl;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
    std::vector<Want> want;
  };
  // Without `final`, "\x1b\x1b" may still grow into Alt+Up, so it is held, and the same bytes with
  // `final` become Alt+Escape. "\x1b\r" cannot grow into a longer sequence and is decided at once.
  // The NUL case needs the s suffix, as a plain literal would be cut off at the NUL.
  const Case cases[] = {
      {"Alt+Escape", {{"\x1b\x1b", false}, {"\x1b\x1b", true}}, {{27, 1, 0, 0}}},
      {"Alt+Up, ESC first", {{"\x1b", false}, {"\x1b\x1b[A", false}}, {{GXKEY_UP, 1, 0, 0}}},
      {"Alt+Shift+Tab, split", {{"\x1b\x1b[", false}, {"\x1b\x1b[Z", false}}, {{'\t', 1, 1, 0}}},
      {"Alt+[", {{"\x1b[", false}, {"\x1b[", true}}, {{'[', 1, 0, 0}}},
      {"Alt+O, then Up", {{"\x1bO\x1b[A", true}}, {{'O', 1, 0, 0}, {GXKEY_UP, 0, 0, 0}}},
      {"Alt+é, split", {{"\x1b\xc3", false}, {"\x1b\xc3\xa9", false}}, {{0xe9, 1, 0, 0}}},
      {"Alt+Enter", {{"\x1b\r", false}}, {{GXKEY_ENTER, 1, 0, 0}}},
      {"Ctrl+Alt+A", {{"\x1b\x01", false}}, {{'A', 1, 0, 1}}},
      {"Ctrl+Alt+Space", {{"\x1b\0"s, false}}, {{' ', 1, 0, 1}}},
      {"Ctrl+Alt+\\", {{"\x1b\x1c", false}}, {{'\\', 1, 0, 1}}},
      {"Escape, then a sequence given up",
       {{"\x1b\x1b[12x", true}},
       {{27, 0, 0, 0},
        {27, 0, 0, 0},
        {'[', 0, 0, 0},
        {'1', 0, 0, 0},
        {'2', 0, 0, 0},
        {'x', 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case keeps a half-read sequence from running into the next one. It
    // also opens start-up again, hence the finish_startup() that follows.
    make(0, 0, 0, 0, 0);
    finish_startup();
    for (const Read& r : c.reads) {
      feed(r.bytes, r.final);
    }
    const std::vector<Event> ev = events();
    ASSERT_EQ(c.want.size(), ev.size());
    for (size_t i = 0; i < ev.size(); ++i) {
      EXPECT_EQ(c.want[i].id, ev[i].id) << i;
      EXPECT_EQ(c.want[i].alt, ev[i].alt) << i;
      EXPECT_EQ(c.want[i].shift, ev[i].shift) << i;
      EXPECT_EQ(c.want[i].ctrl, ev[i].ctrl) << i;
    }
  }
}

// Indexed by signal number. volatile sig_atomic_t is the type that a handler may write and the
// interrupted code may then read.
volatile sig_atomic_t raised[NSIG];
void count_signal(int signo) { raised[signo] = raised[signo] + 1; }

// kitty reports Ctrl+C, Ctrl+\ and Ctrl+Z as keys once its keyboard flags are pushed, so the
// line discipline never sees them: while line signals are on, the reports raise the signal
// instead (a press and each repeat; the release goes with them); while they are off, they
// are keys, as in every terminal.
TEST_F(Decoding, ReportedKeysRaiseLineSignals) {
  // Shift does not stop the signal but alt does: modifier 6 is 1 + shift 1 + ctrl 4 and raises
  // SIGINT, 7 is 1 + alt 2 + ctrl 4 and stays a key in both modes.
  struct Case {
    const char* in;
    int signo;  // raised while line signals are on; 0: the key is an event then too
    uint32_t id;
    gxtype_e evtype;
  };
  const Case cases[] = {
      {"\x1b[99;5u", SIGINT, 'C', GXTYPE_UNKNOWN},
      {"\x1b[99;5:1u", SIGINT, 'C', GXTYPE_PRESS},
      {"\x1b[99;5:2u", SIGINT, 'C', GXTYPE_REPEAT},
      {"\x1b[99;6u", SIGINT, 'C', GXTYPE_UNKNOWN},  // with shift, as the line discipline sees it
      {"\x1b[92;5u", SIGQUIT, '\\', GXTYPE_UNKNOWN},
      {"\x1b[122;5u", SIGTSTP, 'Z', GXTYPE_UNKNOWN},
      {"\x1b[27;5;99~", SIGINT, 'C', GXTYPE_UNKNOWN},  // xterm's modifyOtherKeys form
      {"\x1b[99;7u", 0, 'C', GXTYPE_UNKNOWN},          // Ctrl+Alt+C is a key
      {"\x1b[100;5u", 0, 'D', GXTYPE_UNKNOWN},
  };
  // With the default actions, SIGINT and SIGQUIT would end the test process and SIGTSTP would stop
  // it, so counting handlers go in before the first report is fed. The earlier actions are kept in
  // `old` and put back after the loops.
  struct sigaction sa = {};
  sa.sa_handler = count_signal;
  struct sigaction old[3];
  const int signals[] = {SIGINT, SIGQUIT, SIGTSTP};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, sigaction(signals[i], &sa, &old[i]));
  }
  for (const bool on : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.in + 1) + (on ? " with line signals" : " without"));
      ictx->linesigs = on;
      for (int signo : signals) {
        raised[signo] = 0;
      }
      feed(c.in);
      const std::vector<Event> ev = events();
      for (int signo : signals) {
        // Read straight after feed(), so the signal has to be delivered by the time decoding
        // returns. Checking the three counters also shows that no second signal came along, and
        // that a repeat raises its signal once.
        EXPECT_EQ(on && signo == c.signo ? 1 : 0, raised[signo]) << signo;
      }
      if (on && c.signo) {
        EXPECT_TRUE(ev.empty());
      } else {
        ASSERT_EQ(1u, ev.size());
        EXPECT_EQ(c.id, ev[0].id);
        EXPECT_TRUE(ev[0].ctrl);
        EXPECT_EQ(c.evtype, ev[0].evtype);
      }
    }
    // The release raises nothing and is no event either while line signals are on.
    for (int signo : signals) {
      raised[signo] = 0;
    }
    feed("\x1b[99;5:3u");
    EXPECT_EQ(0, raised[SIGINT]);
    // The release follows the mode: swallowed while line signals are on, so that the program does
    // not see a release without its press, and one ordinary event while they are off.
    EXPECT_EQ(on ? 0u : 1u, events().size());
  }
  for (int i = 0; i < 3; ++i) {
    sigaction(signals[i], &old[i], nullptr);
  }
}

// The keys carry no separators, so the decoder has to find each end by itself: in "\x1b[1;5Ab" the
// 'A' closes the sequence and 'b' is the next key.
TEST_F(Decoding, SeveralKeysInOneRead) {
  feed("a\x1b[B\x1b[1;5Ab\xc3\xa9\r");
  const std::vector<Event> ev = events();
  ASSERT_EQ(6u, ev.size());
  EXPECT_EQ('a', ev[0].id);
  EXPECT_EQ(GXKEY_DOWN, ev[1].id);
  EXPECT_EQ(GXKEY_UP, ev[2].id);
  EXPECT_TRUE(ev[2].ctrl);
  EXPECT_EQ('b', ev[3].id);
  EXPECT_EQ(0xe9u, ev[4].id);
  EXPECT_EQ(GXKEY_ENTER, ev[5].id);
}

// No known sequence goes on with 'x' here, so the five bytes come back as five keys. The ESC is
// then a plain Escape without alt, unlike in EightBitByteInsideASequence, where the text given up
// is just "\x1b[".
TEST_F(Decoding, UnknownSequenceBecomesEscapeAndText) {
  feed("\x1b[12x");
  const std::vector<Event> ev = events();
  ASSERT_EQ(5u, ev.size());
  EXPECT_EQ(27u, ev[0].id);
  EXPECT_FALSE(ev[0].alt);
  EXPECT_EQ('[', ev[1].id);
  EXPECT_EQ('1', ev[2].id);
  EXPECT_EQ('2', ev[3].id);
  EXPECT_EQ('x', ev[4].id);
}

// The second ESC gives up "\x1b[1", which becomes three typed keys, and is itself the start of the
// Up key; it is not swallowed with the failed sequence.
TEST_F(Decoding, EscapeInsideASequenceStartsAnother) {
  feed("\x1b[1\x1b[A");
  const std::vector<Event> ev = events();
  ASSERT_EQ(4u, ev.size());
  EXPECT_EQ(27u, ev[0].id);
  EXPECT_EQ('[', ev[1].id);
  EXPECT_EQ('1', ev[2].id);
  EXPECT_EQ(GXKEY_UP, ev[3].id);
}

// The sequence is given up after "\e[", which alone is Alt+[; the character follows.
TEST_F(Decoding, EightBitByteInsideASequence) {
  feed("\x1b[\xc3\xa9");
  const std::vector<Event> ev = events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ('[', ev[0].id);
  EXPECT_TRUE(ev[0].alt);
  EXPECT_EQ(0xe9u, ev[1].id);
  EXPECT_FALSE(ev[1].alt);
}

TEST_F(Decoding, IncompleteSequenceIsKeptUntilFinal) {
  // The five bytes could be the start of Ctrl+Up, so none is consumed and no event is made.
  EXPECT_EQ(0, feed("\x1b[1;5", false));
  EXPECT_TRUE(ictx->midescape);
  EXPECT_TRUE(events().empty());
  // the rest arrives: the kept bytes are walked on from where the automaton stopped
  EXPECT_EQ(6, feed("\x1b[1;5A", false));
  std::vector<Event> ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(GXKEY_UP, ev[0].id);
  EXPECT_TRUE(ev[0].ctrl);
  // nothing more comes: given up as typed keys
  EXPECT_EQ(0, feed("\x1b[1;5", false));
  EXPECT_EQ(5, feed("\x1b[1;5", true));
  ev = events();
  ASSERT_EQ(5u, ev.size());
  EXPECT_EQ(27u, ev[0].id);
  EXPECT_EQ('5', ev[4].id);
}

// A full buffer has no room for the byte that would complete the sequence, so waiting would not
// end. The bytes are therefore given up as keys even though `final` is false. The expected count
// also relies on INPUT_RING being no smaller than INPUT_BUFSIZE, since a full ring holds
// characters back.
TEST_F(Decoding, IncompleteSequenceFillingTheBufferIsGivenUp) {
  std::string s = "\x1b]11;rgb:";
  s.append(INPUT_BUFSIZE - s.size(), 'x');
  EXPECT_EQ(INPUT_BUFSIZE, feed(s, false));
  const std::vector<Event> ev = events();
  ASSERT_EQ(static_cast<size_t>(INPUT_BUFSIZE), ev.size());
  EXPECT_EQ(27u, ev[0].id);
  EXPECT_EQ(static_cast<uint32_t>(']'), ev[1].id);
  EXPECT_EQ(static_cast<uint32_t>('x'), ev.back().id);
  // The automaton has to be back at its start, or the next read would be walked on from bytes that
  // are already gone.
  EXPECT_EQ(0, ictx->amata.used);
}

TEST_F(Decoding, Utf8SplitAcrossReads) {
  // Two bytes of a three-byte character: held like an unfinished escape sequence, not counted as
  // an error.
  EXPECT_EQ(0, feed("\xe2\x82", false));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(3, feed("\xe2\x82\xac", false));
  const std::vector<Event> ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0x20acu, ev[0].id);
}

TEST_F(Decoding, InvalidUtf8IsCountedNotQueued) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<uint32_t> want;
  };
  // Just the lead byte is lost, and decoding resumes at the byte after it. "\xc3(" therefore still
  // yields '(', and the continuation bytes of a rejected character come out singly as ids such as
  // 0x80. The whole input counts as one error.
  const Case cases[] = {
      {"bad continuation", "\xc3(", {'('}},
      {"lead waiting on a bad byte", "\xe2q", {'q'}},
      {"overlong", "\xe0\x80\x80", {0x80, 0x80}},
      {"surrogate", "\xed\xa0\x80", {0xa0, 0x80}},
      {"beyond unicode", "\xf4\x90\x80\x80", {0x90, 0x80, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // stats lives through the entire table, so the check is on the increase and not on the total.
    const uint64_t errors = stats.s.input_errors;
    EXPECT_EQ(static_cast<int>(c.in.size()), feed(c.in));
    std::vector<uint32_t> got;
    for (const Event& e : events()) {
      got.push_back(e.id);
    }
    EXPECT_EQ(c.want, got);
    EXPECT_EQ(errors + 1, stats.s.input_errors);
  }
}

// y and x are cells counted from 0, while a report gives the column first and counts from 1: "5;3"
// is y 2, x 4. The modifiers stand in the order ctrl, alt, shift here, unlike in Event and
// KeyCase.
struct MouseCase {
  const char* name;
  std::string in;
  uint32_t id;
  gxtype_e evtype;
  int y, x;
  bool ctrl, alt, shift;
};

// The first number is a button plus flags: 4 shift, 8 alt, 16 ctrl, 32 motion. So 17 is ctrl with
// button 2, 12 is alt and shift with button 1, and 34 is a drag with button 3. 35 is motion with
// no button held, which is reported as a release even though the sequence ends in 'M'.
TEST_F(Decoding, MouseReports) {
  const MouseCase cases[] = {
      {"button 1 press", "\x1b[<0;1;1M", GXKEY_BUTTON1, GXTYPE_PRESS, 0, 0, 0, 0, 0},
      {"button 1 release", "\x1b[<0;1;1m", GXKEY_BUTTON1, GXTYPE_RELEASE, 0, 0, 0, 0, 0},
      {"wheel up", "\x1b[<64;5;3M", GXKEY_SCROLL_UP, GXTYPE_PRESS, 2, 4, 0, 0, 0},
      {"wheel down", "\x1b[<65;5;3M", GXKEY_SCROLL_DOWN, GXTYPE_PRESS, 2, 4, 0, 0, 0},
      {"motion", "\x1b[<35;10;10M", GXKEY_MOTION, GXTYPE_RELEASE, 9, 9, 0, 0, 0},
      {"drag with button 3", "\x1b[<34;80;24M", GXKEY_BUTTON3, GXTYPE_PRESS, 23, 79, 0, 0, 0},
      {"ctrl button 2", "\x1b[<17;2;2M", GXKEY_BUTTON2, GXTYPE_PRESS, 1, 1, 1, 0, 0},
      {"alt shift button 1", "\x1b[<12;2;2M", GXKEY_BUTTON1, GXTYPE_PRESS, 1, 1, 0, 1, 1},
      {"button 8", "\x1b[<128;1;1M", GXKEY_BUTTON8, GXTYPE_PRESS, 0, 0, 0, 0, 0},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    feed(c.in);
    const std::vector<Event> ev = events();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(c.id, ev[0].id);
    EXPECT_EQ(c.evtype, ev[0].evtype);
    EXPECT_EQ(c.y, ev[0].y);
    EXPECT_EQ(c.x, ev[0].x);
    EXPECT_EQ(c.ctrl, ev[0].ctrl);
    EXPECT_EQ(c.alt, ev[0].alt);
    EXPECT_EQ(c.shift, ev[0].shift);
  }
}

TEST_F(Decoding, MouseOutsideTheMarginsIsDropped) {
  // Margins of left 2, top 1, right 3 and bottom 1 on 80x24 leave columns 3 to 77 and rows 2 to
  // 23, as the terminal counts them. The table tries the cells on both sides of these limits.
  make(2, 1, 3, 1, 0);
  struct Case {
    const char* name;
    std::string in;
    bool kept;
  };
  const Case cases[] = {
      {"left margin", "\x1b[<0;2;5M", false},
      {"top margin", "\x1b[<0;5;1M", false},
      {"first cell", "\x1b[<0;3;2M", true},
      {"last cell", "\x1b[<0;77;23M", true},
      {"right margin", "\x1b[<0;78;5M", false},
      {"bottom margin", "\x1b[<0;5;24M", false},
      {"zero coordinates", "\x1b[<0;0;0M", false},
      {"huge coordinates", "\x1b[<0;99999999999;99999999999M", false},
      {"unknown button", "\x1b[<200;5;5M", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feed(c.in);
    EXPECT_EQ(c.kept ? 1u : 0u, events().size());
  }
  // Kept positions are relative to the margins: column 3, row 2 is cell 2, 1 from zero, and less
  // the left and top margins it is 0, 0.
  feed("\x1b[<0;3;2M");
  const std::vector<Event> ev = events();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0, ev[0].y);
  EXPECT_EQ(0, ev[0].x);
}

TEST_F(Decoding, MouseUsesTheSizeAsNowReported) {
  // Column 100, row 30 lies outside 80x24. The same bytes count as inside once ti says 120x40.
  feed("\x1b[<0;100;30M");
  EXPECT_TRUE(events().empty());
  ti.dimy = 40;
  ti.dimx = 120;
  feed("\x1b[<0;100;30M");
  EXPECT_EQ(1u, events().size());
}

// ---- answers during start-up ----

TEST_F(Decoding, StartupAnswers) {
  // The device attributes answer, ending in 'c', has to be last because it closes start-up. Mind
  // the order of the sizes: the sixel answer gives the width first (1000;800), while the 't'
  // reports give the height first (600;800 and 30;100). The cursor report counts from 1, so 5;10
  // is stored as 4, 9.
  feed(
      "\x1b[5;10R"
      "\x1b]11;rgb:ffff/8080/0000\x1b\\"
      "\x1b[?11u"
      "\x1b[?2026;2$y"
      "\x1b[?1;0;64S"
      "\x1b[?2;0;1000;800S"
      "\x1b[4;600;800t"
      "\x1b[8;30;100t"
      "\x1bP>|XTerm(379)\x1b\\"
      "\x1b[?62;4;22c");
  EXPECT_TRUE(events().empty());  // start-up queued no input event
  // The cursor report in the input settled the one request that a new context starts with.
  EXPECT_EQ(0, ictx->coutstanding);
  initial_responses* ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(4, ir->cursory);
  EXPECT_EQ(9, ir->cursorx);
  EXPECT_TRUE(ir->got_bg);
  EXPECT_EQ(0xff8000u, ir->bg);
  EXPECT_EQ(11u, ir->kbdlevel);
  EXPECT_EQ(1u, ir->appsync_supported);
  EXPECT_EQ(64, ir->color_registers);
  EXPECT_EQ(1000, ir->sixelx);
  EXPECT_EQ(800, ir->sixely);
  EXPECT_EQ(600, ir->pixy);
  EXPECT_EQ(800, ir->pixx);
  EXPECT_EQ(30, ir->dimy);
  EXPECT_EQ(100, ir->dimx);
  EXPECT_EQ(TERMINAL_XTERM, ir->qterm);
  ASSERT_NE(nullptr, ir->version);
  EXPECT_STREQ("379", ir->version);
  free_initial_responses(ir);
}

// cursory is -1 without a report because 0 is a real row. The terminal stays the one in ti, and no
// registers are assumed, as the attributes do not contain a 4.
TEST_F(Decoding, StartupDefaultsWithoutAnswers) {
  feed("\x1b[?61;6;7;22c");
  initial_responses* ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(-1, ir->cursory);
  EXPECT_FALSE(ir->got_bg);
  EXPECT_EQ(0u, ir->kbdlevel);
  EXPECT_EQ(0u, ir->appsync_supported);
  EXPECT_EQ(0, ir->color_registers);
  EXPECT_EQ(0, ir->dimy);
  EXPECT_EQ(TERMINAL_MSTERMINAL, ir->qterm);
  EXPECT_EQ(nullptr, ir->version);
  free_initial_responses(ir);
}

// Every answer the primary device attributes can take must end start-up.
TEST_F(Decoding, PrimaryDeviceAttributesEndStartup) {
  struct Case {
    const char* in;
    // 256 is assumed when a 4 stands after the first parameter, the mark of sixel support. A 4 in
    // first place does not count, as in "?4;1c", and the number has to match whole: neither the 64
    // nor the 14 of "?64;14c" is taken for it.
    int registers;  // after the answer, with no register count reported
  };
  const Case cases[] = {
      {"\x1b[?62;4;22c", 256},
      {"\x1b[?65;1;9c", 0},
      {"\x1b[?6c", 0},
      {"\x1b[?1;2;4c", 256},
      {"\x1b[?4;1c", 0},
      {"\x1b[?2;4c", 256},
      {"\x1b[?63;1;2;4;6;9;15;22c", 256},
      {"\x1b[?1;2c", 0},
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 0},
      {"\x1b[?62;c", 0},
      {"\x1b[?7c", 0},
      {"\x1b[?1;0c", 0},
      {"\x1b[?4;6c", 0},
      {"\x1b[?4;6;22c", 0},
      {"\x1b[?62c", 0},
      {"\x1b[?1;22c", 0},
      {"\x1b[?64;14c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + 1);
    // Start-up ends once per context, so each answer needs a new one.
    make(0, 0, 0, 0, 0);
    EXPECT_EQ(static_cast<int>(strlen(c.in)), feed(c.in));
    EXPECT_TRUE(events().empty());
    initial_responses* ir = inputlayer_get_responses(ictx);
    ASSERT_NE(nullptr, ir);
    EXPECT_EQ(c.registers, ir->color_registers);
    free_initial_responses(ir);
  }
}

// Replies recorded from real terminals, in the order they send them.
TEST_F(Decoding, RecordedTerminalsQueueNothing) {
  struct Case {
    const char* name;
    std::string replies;
    int cursory;
    int dimy, dimx;
    uint32_t kbdlevel;
  };
  // The replies include refusals without values, such as "\x1b[?1;3S", and an attribute list that
  // ends in an empty parameter, "?62;c". Both have to be consumed as answers, since what is not
  // recognised would reach the program as typed keys. In "8;80;23t" the rows come first, giving
  // dimy 80 and dimx 23.
  const Case cases[] = {
      {"libvterm", "\x1b[1;1R\x1b[?2026;0$y\x1b[?1;2c", 0, 0, 0, 0},
      {"tmux", "\x1b[1;1R\x1b[8;80;23t\x1b[?1;2c", 0, 80, 23, 0},
      {"xterm",
       "\x1b[1;1R\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?2026;0$y\x1b[?1;3S\x1b[?2;3S"
       "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       0, 0, 0, 0},
      {"kitty",
       "\x1b[1;1R\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?11u\x1b[?2026;2$y"
       "\x1b[4;396;639t\x1b[8;22;71t\x1b[?62;c",
       0, 22, 71, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(0, 0, 0, 0, 0);
    EXPECT_EQ(static_cast<int>(c.replies.size()), feed(c.replies));
    EXPECT_TRUE(events().empty());
    initial_responses* ir = inputlayer_get_responses(ictx);
    ASSERT_NE(nullptr, ir);
    EXPECT_EQ(c.cursory, ir->cursory);
    EXPECT_EQ(c.dimy, ir->dimy);
    EXPECT_EQ(c.dimx, ir->dimx);
    EXPECT_EQ(c.kbdlevel, ir->kbdlevel);
    free_initial_responses(ir);
  }
}

TEST_F(Decoding, SixelAnswersWithoutSixelAreDiscarded) {
  // The sixel limits arrive before the attributes that say whether there is sixel at all, so they
  // are settled when start-up ends: without a 4 in the attributes they are set back to 0.
  feed("\x1b[?1;0;32S\x1b[?2;0;640;480S\x1b[?1;2c");
  initial_responses* ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(0, ir->color_registers);
  EXPECT_EQ(0, ir->sixely);
  free_initial_responses(ir);

  make(0, 0, 0, 0, 0);
  feed("\x1b[?1;0;32S\x1b[?62;4c");
  ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(32, ir->color_registers);  // a reported count stands
  free_initial_responses(ir);
}

TEST_F(Decoding, NumbersFromTheTerminalAreClamped) {
  // Sizes above the limit become the limit and a zero stays zero. The cursor row ends one below
  // GX_MAX_CELL_DIM because positions count from 0.
  feed(
      "\x1b[8;99999;0t\x1b[4;9999999;70000t\x1b[?1;0;99999999S\x1b[?2;0;99999999999;7S"
      "\x1b[99999;99999R\x1b[?1;2c");
  initial_responses* ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(GX_MAX_CELL_DIM, ir->dimy);
  EXPECT_EQ(0, ir->dimx);
  EXPECT_EQ(GX_MAX_PIXEL_DIM, ir->pixy);
  EXPECT_EQ(GX_MAX_PIXEL_DIM, ir->pixx);
  EXPECT_EQ(0, ir->color_registers);  // discarded: no sixel in the answer
  EXPECT_EQ(GX_MAX_CELL_DIM - 1, ir->cursory);
  free_initial_responses(ir);

  // The register limit needs a second run: the first answer had no sixel in it, so the count was
  // thrown away before a clamp could show.
  make(0, 0, 0, 0, 0);
  feed("\x1b[?1;0;99999999S\x1b[?62;4c");
  ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(GX_MAX_COLOR_REGISTERS, ir->color_registers);
  free_initial_responses(ir);
}

TEST_F(Decoding, BackgroundForms) {
  struct Case {
    const char* in;
    uint32_t bg;
  };
  const Case cases[] = {
      {"\x1b]11;rgb:ffff/8080/0000\x1b\\", 0xff8000},
      {"\x1b]11;rgb:ff/80/00\a", 0xff8000},
      {"\x1b]11;rgb:1234/5678/9abc\a", 0x12569a},
      {"\x1b]11;rgb:nonsense\a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + 1);
    make(0, 0, 0, 0, 0);
    feed(std::string(c.in) + "\x1b[?1;2c");
    initial_responses* ir = inputlayer_get_responses(ictx);
    ASSERT_NE(nullptr, ir);
    // True for the malformed colour too: the answer did arrive, and its value is then 0.
    EXPECT_TRUE(ir->got_bg);
    EXPECT_EQ(c.bg, ir->bg);
    free_initial_responses(ir);
  }
}

TEST_F(Decoding, VersionAnswers) {
  struct Case {
    const char* in;
    queried_terminals_e qterm;
    const char* version;
  };
  // Some names carry the version in parentheses, others after a space. If the version cannot be
  // read, the name is not used either: a missing parenthesis or an empty pair leaves the terminal
  // as ti had it, with a null version.
  const Case cases[] = {
      {"\x1bP>|XTerm(379)\x1b\\", TERMINAL_XTERM, "379"},
      {"\x1bP>|kitty(0.26.5)\x1b\\", TERMINAL_KITTY, "0.26.5"},
      {"\x1bP>|tmux 3.3a\x1b\\", TERMINAL_TMUX, "3.3a"},
      {"\x1bP>|foot(1.13.1)\x1b\\", TERMINAL_FOOT, "1.13.1"},
      {"\x1bP>|WezTerm 20220408\x1b\\", TERMINAL_WEZTERM, "20220408"},
      {"\x1bP>|foot(1.13.1\x1b\\", TERMINAL_MSTERMINAL, nullptr},  // no closing parenthesis
      {"\x1bP>|XTerm()\x1b\\", TERMINAL_MSTERMINAL, nullptr},
      {"\x1bP>|SomethingElse 1\x1b\\", TERMINAL_MSTERMINAL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + 1);
    make(0, 0, 0, 0, 0);
    feed(std::string(c.in) + "\x1b[?1;2c");
    initial_responses* ir = inputlayer_get_responses(ictx);
    ASSERT_NE(nullptr, ir);
    EXPECT_EQ(c.qterm, ir->qterm);
    if (c.version) {
      ASSERT_NE(nullptr, ir->version);
      EXPECT_STREQ(c.version, ir->version);
    } else {
      EXPECT_EQ(nullptr, ir->version);
    }
    free_initial_responses(ir);
  }
}

TEST_F(Decoding, IdentifyingAnswersWhileUnidentified) {
  // Set before make(), because these answers name the terminal just while nothing has identified
  // it yet.
  ti.qterm = TERMINAL_UNKNOWN;
  make(0, 0, 0, 0, 0);
  feed("\x1bP1+r524742=38;544E=787465726D2D6B69747479\x1b\\\x1b[?1;2c");
  initial_responses* ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_TRUE(ir->rgb);
  EXPECT_EQ(TERMINAL_KITTY, ir->qterm);
  free_initial_responses(ir);

  ti.qterm = TERMINAL_UNKNOWN;
  make(0, 0, 0, 0, 0);
  // The middle number is read as groups of two digits from the right: 40800 becomes 4, 08, 00 and
  // so "4.08.00".
  feed("\x1b[>83;40800;0c\x1b[?1;2c");
  ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(TERMINAL_GNUSCREEN, ir->qterm);
  ASSERT_NE(nullptr, ir->version);
  EXPECT_STREQ("4.08.00", ir->version);
  free_initial_responses(ir);

  ti.qterm = TERMINAL_UNKNOWN;
  make(0, 0, 0, 0, 0);
  feed("\x1bP!|464F4F54\x1b\\\x1b[?1;2c");
  ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(TERMINAL_FOOT, ir->qterm);
  free_initial_responses(ir);
}

TEST_F(Decoding, KittyGraphicsReply) {
  feed("\x1b_Gi=1;OK\x1b\\\x1b[?62;c");
  initial_responses* ir = inputlayer_get_responses(ictx);
  ASSERT_NE(nullptr, ir);
  EXPECT_EQ(1u, ir->kitty_graphics);
  free_initial_responses(ir);
}

// A 't' report that starts with 5 is not one of the two size reports, 4 for pixels and 8 for
// cells, so its eight bytes come back as eight keys.
TEST_F(Decoding, BadGeometryReportIsTypedText) {
  feed("\x1b[5;1;1t");
  const std::vector<Event> ev = events();
  ASSERT_EQ(8u, ev.size());
  EXPECT_EQ(27u, ev[0].id);
  EXPECT_EQ(static_cast<uint32_t>('t'), ev.back().id);
}

// Even after a failure the handoff has to take place, or the caller waiting for the responses
// would hang. That caller gets null, with nothing to free, and the reason in the log.
TEST_F(Decoding, AutomatonFailureReleasesTheWaiter) {
  ictx->failed = true;
  handoff_initial_responses(ictx);
  loglevel = GXLOGLEVEL_PANIC;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, inputlayer_get_responses(ictx));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("aborting after automaton construction failure")) << err;
}

// ---- after start-up ----

TEST_F(Decoding, AnswersAfterStartupChangeNothing) {
  finish_startup();
  feed("\x1b[8;40;120t\x1b[?11u\x1b]11;rgb:ffff/ffff/ffff\a\x1b[?62;4c");
  EXPECT_TRUE(events().empty());
}

// The same form has two meanings, told apart by whether a report is still owed. The first
// "\x1b[1;1R" settles the start-up request; after that, "1;5R" is F3 with ctrl and "1;2R" is F3
// with shift. The count has to stay at 0 and not go below it, or a later request would be answered
// wrongly.
TEST_F(Decoding, UnrequestedCursorReportIsModifiedF3) {
  feed("\x1b[1;1R");  // answers the start-up request
  EXPECT_EQ(0, ictx->coutstanding);
  EXPECT_TRUE(events().empty());
  feed("\x1b[1;5R\x1b[1;2R");
  EXPECT_EQ(0, ictx->coutstanding);
  std::vector<Event> ev = events();
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ(GXKEY_F03, ev[0].id);
  EXPECT_TRUE(ev[0].ctrl);
  EXPECT_EQ(GXKEY_F03, ev[1].id);
  EXPECT_TRUE(ev[1].shift);
  finish_startup();
  feed("\x1b[7;9R");  // nobody asked, and no F3 has that form
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(0, ictx->coutstanding);
  // The stray report must not be stored, since the next get_cursor_location() would take it for
  // its own answer.
  EXPECT_EQ(0, ictx->cvalid);
}

TEST_F(Decoding, RequestedCursorReportGoesToTheRing) {
  // Ending start-up does not clear the outstanding request, so this report counts as asked for and
  // is stored, less 1 in each direction.
  finish_startup();  // the start-up request is still outstanding
  feed("\x1b[7;9R");
  EXPECT_TRUE(events().empty());
  ASSERT_EQ(1, ictx->cvalid);
  EXPECT_EQ(6, ictx->csrs[0].y);
  EXPECT_EQ(8, ictx->csrs[0].x);
  EXPECT_EQ(0, ictx->coutstanding);
  unsigned y = 0;
  unsigned x = 0;
  EXPECT_EQ(0, get_cursor_location(ictx, "\x1b[6n", &y, &x));  // the report is already there
  EXPECT_EQ(6u, y);
  EXPECT_EQ(8u, x);
}

TEST_F(Decoding, FullRingDropsAutomatonEventsAndHoldsCharacters) {
  std::string keys;
  for (int i = 0; i < INPUT_RING; ++i) {
    keys += "\x1b[A";
  }
  EXPECT_EQ(static_cast<int>(keys.size()), feed(keys));
  EXPECT_EQ(INPUT_RING, ictx->ivalid);
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  // The two kinds of input differ when the ring is full. A sequence is consumed by the automaton
  // and its event dropped with an error, while a plain character is not consumed (0) and can be
  // offered again in a later read.
  EXPECT_EQ(3, feed("\x1b[B"));
  EXPECT_EQ(0, feed("z"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("dropping input 0x")) << err;
  EXPECT_EQ(1u, stats.s.input_errors);
  // The dropped arrow counts as an event as well as an error. The 'z' counts as neither, because
  // it was not taken.
  EXPECT_EQ(static_cast<uint64_t>(INPUT_RING) + 1, stats.s.input_events);
  loglevel = GXLOGLEVEL_SILENT;
  const std::vector<Event> ev = events();
  EXPECT_EQ(static_cast<size_t>(INPUT_RING), ev.size());
}

TEST_F(Decoding, DroppedTextIsNotLogged) {
  std::string keys;
  for (int i = 0; i < INPUT_RING; ++i) {
    keys += "a";
  }
  feed(keys);
  // The most detailed level used here, to show that the text stays out even then. The drop itself
  // is still reported, but without the id that FullRingDropsAutomatonEventsAndHoldsCharacters
  // finds for an arrow key, since for a character the id is the typed text.
  loglevel = GXLOGLEVEL_DEBUG;
  testing::internal::CaptureStderr();
  feed("\x1b[115u");  // 's' through the keyboard protocol, dropped
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("dropping input")) << err;
  EXPECT_EQ(std::string::npos, err.find("0x00000073")) << err;
  EXPECT_EQ(std::string::npos, err.find("115")) << err;
}

TEST_F(Decoding, TypedBytesStayOutOfTheDebugLog) {
  loglevel = GXLOGLEVEL_DEBUG;
  testing::internal::CaptureStderr();
  // Covers three ways in: plain bytes, a keyboard protocol report (104 is 'h', 0x68) and an alt
  // prefix. The searches below look for the text as characters, in decimal and in hex. The events
  // are 7 + 1 + 1 = 9.
  feed("hunter2\x1b[104;1u\x1bq");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string::npos, err.find("hunter")) << err;
  EXPECT_EQ(std::string::npos, err.find("(h)")) << err;
  EXPECT_EQ(std::string::npos, err.find("104")) << err;
  EXPECT_EQ(std::string::npos, err.find("0x68")) << err;
  loglevel = GXLOGLEVEL_SILENT;
  EXPECT_EQ(9u, events().size());
}

TEST_F(Decoding, DrainingCountsAndDiscards) {
  make(0, 0, 0, 0, 1);
  feed("ab\x1b[A\x1b[<0;1;1M");
  EXPECT_EQ(0, ictx->ivalid);
  // The two letters, the arrow and the button press are counted although none is queued.
  EXPECT_EQ(4u, stats.s.input_events);
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  gxinput ni{};
  // With draining on, nothing will be queued, so the call has to fail at once with the error id;
  // waiting with no deadline would not end.
  EXPECT_EQ(static_cast<uint32_t>(-1), internal_get(ictx, nullptr, &ni));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("input is being drained")) << err;
}

TEST_F(Decoding, FunctionalKeyTables) {
  struct Case {
    // What the two lookups make of the same number: one for codes of the keyboard protocol, one
    // for the older numbers before '~'. A number that a table does not have comes back unchanged,
    // which is why 57399 can pass the legacy lookup and still be found as '0' in Keys.
    uint32_t in, kitty, legacy;
  };
  const Case cases[] = {
      {13, GXKEY_ENTER, GXKEY_F03},
      {57358, GXKEY_CAPS_LOCK, 57358},
      {57363, GXKEY_MENU, 57363},
      {57376, GXKEY_F13, 57376},
      {57398, GXKEY_F35, 57398},
      {57408, '9', 57408},
      {57415, '=', 57415},
      {57416, 57416, 57416},
      {57427, GXKEY_BEGIN, 57427},
      {57428, GXKEY_MEDIA_PLAY, 57428},
      {57452, GXKEY_RIGHT_META, 57452},
      {57453, 57453, 57453},
      {2, 2, GXKEY_INS},
      {24, 24, GXKEY_F12},
      {16, 16, 16},
      {'a', 'a', 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.kitty, kitty_functional(c.in));
    EXPECT_EQ(c.legacy, legacy_functional(c.in));
  }
}

TEST_F(Decoding, NoReadinessDescriptor) {
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  // For this context there is no descriptor to hand out, so the caller gets -1 and a logged
  // reason.
  EXPECT_EQ(-1, inputready_fd(ictx));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("readiness"));
}

}  // namespace
