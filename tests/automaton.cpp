// The escape automaton: building patterns with wildcards and walking bytes through them.
#include "automaton.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "logging.h"

namespace {

// The automaton the pattern functions below parse from (they receive no automaton).
automaton* current = nullptr;
// fn_three adds one entry per call, because a walk's result has room only for the function's
// return value. SetUp empties it, so the indexes start at 0 in each test.
std::vector<std::vector<unsigned>> parsed;  // numbers each function call read

// The distinct return values show which pattern a walk ended in. They must stay non-zero, as feed
// takes 0 to mean "go on", and clear of the -1, 1 and 2 that the tests expect for failure, a key
// and a null function.
int fn_a(inputctx*) { return 10; }
int fn_b(inputctx*) { return 11; }
int fn_c(inputctx*) { return 12; }

// Reads the three numbers of "[\N;\N;\Nt".
int fn_three(inputctx*) {
  // The order of the calls matters: each goes on from where the one before stopped, so only the
  // first names the "\x1b[" prefix. On "\x1b[8;24;80t" they give 8, 24 and 80.
  std::vector<unsigned> v;
  v.push_back(amata_next_numeric(current, "\x1b[", ';'));
  v.push_back(amata_next_numeric(current, "", ';'));
  v.push_back(amata_next_numeric(current, "", 't'));
  parsed.push_back(v);
  return 20;
}

// The outcome of one feed call. ni is meaningful only when the walk ended in a key, which is
// result 1.
struct Walk {
  int result = 0;  // first non-zero walk result, or 0 when the bytes ran out
  size_t at = 0;   // index of the byte that gave it
  gxinput ni{};
};

// Walks s (starting with its ESC) the way the input thread does: the decoders may parse
// the bytes walked so far.
Walk feed(automaton* a, std::string_view s) {
  Walk w;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  // Parsing moves matchstart, so each walk sets it anew. The automaton's position is not reset
  // here: the leading ESC restarts the walk by itself.
  a->matchstart = bytes;
  a->instring = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // This comes before the walk step because the last byte runs the pattern's function inside
    // walk_automaton, and that function must already see the byte. Set afterwards, the 't' that
    // ends fn_three's last number would lie out of its reach.
    a->matchend = bytes + i + 1;
    w.result = walk_automaton(a, nullptr, bytes[i], &w.ni);
    if (w.result != 0) {
      w.at = i;
      return w;
    }
  }
  w.at = s.size();
  return w;
}

class Automaton : public testing::Test {
 protected:
  automaton a{};
  void SetUp() override {
    // fn_three parses through this pointer, so it has to be in place before a test feeds anything.
    current = &a;
    parsed.clear();
    // The level is a global. Tests that check a message raise it just before capturing stderr, and
    // TearDown lowers it again so that it doesn't carry over into the next test.
    loglevel = GXLOGLEVEL_SILENT;
  }
  void TearDown() override {
    input_free_esctrie(&a);
    loglevel = GXLOGLEVEL_SILENT;
  }
};

TEST_F(Automaton, NumberWildcardAcceptsZeroOrMoreDigits) {
  // Patterns given to inputctx_add_cflow begin after the ESC, while inputctx_add_input_escape
  // takes the sequence with its ESC.
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[\\Nu", fn_a));
  EXPECT_EQ(10, feed(&a, "\x1b[u").result);
  EXPECT_EQ(10, feed(&a, "\x1b[123u").result);
  const Walk bad = feed(&a, "\x1b[12x");
  EXPECT_EQ(-1, bad.result);
  // Counting from the ESC at 0, '1' and '2' are bytes 2 and 3, so the 'x' at 4 is the first byte
  // that fits nothing.
  EXPECT_EQ(4u, bad.at);
}

TEST_F(Automaton, FixedEscapeBesideNumbersKeepsBoth) {
  ASSERT_EQ(0, inputctx_add_input_escape(&a, "\x1b[1;5A", GXKEY_UP, 0, 1, 0));
  // Both patterns share "[1;5", so the last byte decides: 'A' gives the key and 'u' the function.
  // The number path has to run through the digits that the fixed escape already put there.
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[\\N;\\Nu", fn_a));
  const Walk up = feed(&a, "\x1b[1;5A");
  EXPECT_EQ(1, up.result);
  EXPECT_EQ(GXKEY_UP, up.ni.id);
  EXPECT_TRUE(up.ni.ctrl);
  EXPECT_FALSE(up.ni.alt);
  EXPECT_EQ(10, feed(&a, "\x1b[1;5u").result);
  EXPECT_EQ(10, feed(&a, "\x1b[97;5u").result);
  EXPECT_EQ(10, feed(&a, "\x1b[;u").result);  // both numbers empty
  EXPECT_EQ(10, feed(&a, "\x1b[12;u").result);
}

// The same pair added in the other order: now the fixed digits are laid over an existing number
// path.
TEST_F(Automaton, NumbersBeforeFixedEscapeKeepBoth) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[\\N;\\Nu", fn_a));
  ASSERT_EQ(0, inputctx_add_input_escape(&a, "\x1b[1;5A", GXKEY_UP, 0, 1, 0));
  EXPECT_EQ(GXKEY_UP, feed(&a, "\x1b[1;5A").ni.id);
  EXPECT_EQ(10, feed(&a, "\x1b[1;5u").result);
  // '1' and '5' are on the fixed path, but the '4' and '2' after them are not, so the walk must
  // fall back to the number in the middle of each.
  EXPECT_EQ(10, feed(&a, "\x1b[14;52u").result);
}

TEST_F(Automaton, UnknownByteAfterEscapeIsAlt) {
  ASSERT_EQ(0, inputctx_add_input_escape(&a, "\x1b[A", GXKEY_UP, 0, 0, 0));
  const Walk w = feed(&a, "\x1bx");
  EXPECT_EQ(1, w.result);
  EXPECT_EQ(static_cast<uint32_t>('x'), w.ni.id);
  EXPECT_TRUE(w.ni.alt);
  EXPECT_FALSE(w.ni.ctrl);
  EXPECT_EQ(-1, feed(&a, "\x1b[Z").result);  // a known start that goes nowhere fails
}

TEST_F(Automaton, StringEndsWithBellOrStringTerminator) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "]11;rgb:\\S", fn_a));
  EXPECT_EQ(10, feed(&a, "\x1b]11;rgb:ffff/ffff/ffff\a").result);
  EXPECT_EQ(10, feed(&a, "\x1b]11;rgb:ffff/ffff/ffff\x1b\\").result);
  const Walk bad = feed(&a, "\x1b]11;rgb:0\x1bx");
  EXPECT_EQ(-1, bad.result);
  // The ESC at byte 10 may be the start of a terminator, so it is accepted. Only the 'x' at 11,
  // where a backslash was due, makes the walk fail.
  EXPECT_EQ(11u, bad.at);
  EXPECT_EQ(-1, feed(&a, "\x1b]11;rgb:\x01").result);  // a string starts printable
}

TEST_F(Automaton, StringTextIsParsed) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "P>|\\S", fn_a));
  // The text is kept in a variable because matchstart and matchend still point into it when it is
  // parsed after feed has returned.
  const std::string s = "\x1bP>|XTerm(379)\x1b\\";
  ASSERT_EQ(10, feed(&a, s).result);
  char* text = amata_next_string(&a, "\x1bP>|");
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("XTerm(379)", text);
  // The caller owns the returned copy, which ends before the two-byte terminator.
  free(text);
}

// Adding a fixed escape twice counts as success: the second key is dropped with a warning and the
// first stays.
TEST_F(Automaton, DuplicateFixedEscapeKeepsFirstKey) {
  ASSERT_EQ(0, inputctx_add_input_escape(&a, "\x1b[H", GXKEY_HOME, 0, 0, 0));
  loglevel = GXLOGLEVEL_WARNING;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, inputctx_add_input_escape(&a, "\x1b[H", GXKEY_END, 0, 0, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("already added escape (got 0x110383, wanted 0x110384)"))
      << err;
  EXPECT_EQ(GXKEY_HOME, feed(&a, "\x1b[H").ni.id);
}

TEST_F(Automaton, BadPatternsFail) {
  // The patterns are C++ literals, so each pair of backslashes is one in the pattern. The 81 in a
  // message is the character code of 'Q'.
  struct Case {
    const char* name;
    const char* pattern;
    const char* message;
  };
  const Case cases[] = {
      {"double backslash", "[\\\\", "illegal escape: \\"},
      {"backslash at end", "[\\", "illegal escape at end of line"},
      {"unknown wildcard", "[\\Q", "illegal escape: 81"},
      {"number without follow", "[\\N", "illegal numeric terminator"},
      {"drain without terminator", "[\\D", "illegal kleene terminator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loglevel = GXLOGLEVEL_ERROR;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, insert_path(&a, c.pattern));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
}

TEST_F(Automaton, FixedEscapeMustStartWithEscape) {
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, inputctx_add_input_escape(&a, "[A", GXKEY_UP, 0, 0, 0));
  // A bare ESC is refused as well, since no byte follows it to tell the key apart.
  EXPECT_EQ(-1, inputctx_add_input_escape(&a, "\x1b", GXKEY_UP, 0, 0, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("not an escape (0x11037a)")) << err;
}

TEST_F(Automaton, StringNeedsAFreshPlainNode) {
  // This gives the node after "]1" an 'x' to follow it. A string can't start at a node that
  // already leads somewhere, and the message names the byte in the way.
  ASSERT_EQ(0, inputctx_add_input_escape(&a, "\x1b]1x", 'q', 0, 0, 0));
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, insert_path(&a, "]1\\S"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("can't make x-followed string")) << err;
}

TEST_F(Automaton, FunctionNodeCannotBeExtended) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?6c", fn_a));
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  // Unlike a repeated fixed escape, a repeated function pattern is an error, even though the text
  // is the same. The walk below shows that fn_a is still in place.
  EXPECT_EQ(-1, inputctx_add_cflow(&a, "[?6c", fn_b));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("can't make node type 3 function")) << err;
  EXPECT_EQ(10, feed(&a, "\x1b[?6c").result);
}

TEST_F(Automaton, TenPlainDigitsLeaveNoRoomForANumber) {
  // Each digit after "[" gets its own fixed path, which uses up the ten digit links a number at
  // that node would need.
  for (char d = '0'; d <= '9'; ++d) {
    const std::string esc = std::string("\x1b[") + d + "~";
    ASSERT_EQ(0, inputctx_add_input_escape(&a, esc.c_str(), GXKEY_F01 + (d - '0'), 0, 0, 0));
  }
  loglevel = GXLOGLEVEL_ERROR;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, inputctx_add_cflow(&a, "[\\Nu", fn_a));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("ten non-phi links from")) << err;
}

TEST_F(Automaton, NullFunctionConsumesSilently) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?1;3S", nullptr));
  // 2 means the sequence was recognised and swallowed: no key was filled in and no function ran.
  EXPECT_EQ(2, feed(&a, "\x1b[?1;3S").result);
}

TEST_F(Automaton, EightBitByteFails) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[\\Nu", fn_a));
  const Walk w = feed(&a, "\x1b[\xc3u");
  EXPECT_EQ(-1, w.result);
  // The byte is refused where it stands, right after '[', although a digit or 'u' would have been
  // accepted there.
  EXPECT_EQ(2u, w.at);
}

TEST_F(Automaton, EscapeRestartsTheWalk) {
  ASSERT_EQ(0, inputctx_add_input_escape(&a, "\x1b[A", GXKEY_UP, 0, 0, 0));
  // The second ESC drops the unfinished "\x1b[" instead of failing, so the key after it isn't
  // lost.
  const Walk w = feed(&a, "\x1b[\x1b[A");
  EXPECT_EQ(1, w.result);
  EXPECT_EQ(GXKEY_UP, w.ni.id);
}

TEST_F(Automaton, NumbersAreParsedInOrder) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[\\N;\\N;\\Nt", fn_three));
  ASSERT_EQ(20, feed(&a, "\x1b[8;24;80t").result);
  // An empty number reads as 0, so this gives 4, 0, 0.
  ASSERT_EQ(20, feed(&a, "\x1b[4;;t").result);
  ASSERT_EQ(20, feed(&a, "\x1b[4;99999999999;1t").result);
  ASSERT_EQ(3u, parsed.size());
  EXPECT_EQ((std::vector<unsigned>{8, 24, 80}), parsed[0]);
  EXPECT_EQ((std::vector<unsigned>{4, 0, 0}), parsed[1]);
  EXPECT_EQ((std::vector<unsigned>{4, UINT32_MAX, 1}), parsed[2]);  // saturated, not wrapped
}

TEST_F(Automaton, ParsingNeverReadsPastTheWalkedBytes) {
  const std::string s = "\x1b[12";  // the rest of the buffer is out of bounds
  a.matchstart = reinterpret_cast<const unsigned char*>(s.data());
  a.matchend = a.matchstart + s.size();
  // The digits are there but the ';' is not within the four walked bytes, so the result is 0 and
  // not 12.
  EXPECT_EQ(0u, amata_next_numeric(&a, "\x1b[", ';'));
  a.matchstart = reinterpret_cast<const unsigned char*>(s.data());
  // Here the prefix alone is five bytes long, one more than were walked.
  EXPECT_EQ(0u, amata_next_numeric(&a, "\x1b[12;", ';'));
  a.matchstart = reinterpret_cast<const unsigned char*>(s.data());
  // The drain differs from the number: without its terminator it returns what there is.
  char* rest = amata_next_kleene(&a, "\x1b[", 'c');
  ASSERT_NE(nullptr, rest);
  EXPECT_STREQ("12", rest);
  free(rest);
}

// The drain reaches every path its prefix takes, so attribute lists that begin like a
// fixed pattern still end at the drain's function.
TEST_F(Automaton, DrainCoversPathsOfFixedPatterns) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?\\Nu", fn_c));
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?1;2S", nullptr));
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?6c", fn_a));
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?1;2c", fn_a));
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?4;6c", fn_a));
  // The drain is added last and so must join the paths made above it. "1;2;4c" follows the fixed
  // "1;2", finds no ';' there and ends in fn_b, while "1;2c" still ends in fn_a.
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?\\N;\\Dc", fn_b));
  struct Case {
    const char* in;
    int want;
  };
  const Case cases[] = {
      {"\x1b[?1;2c", 10},    {"\x1b[?6c", 10},       {"\x1b[?4;6c", 10},    {"\x1b[?1;2;4c", 11},
      {"\x1b[?4;1c", 11},    {"\x1b[?62;4;22c", 11}, {"\x1b[?65;1;9c", 11}, {"\x1b[?62;c", 11},
      {"\x1b[?4;6;22c", 11}, {"\x1b[?1;2S", 2},      {"\x1b[?11u", 12},     {"\x1b[?0u", 12},
  };
  for (const Case& c : cases) {
    // The ESC is skipped to keep the trace printable.
    SCOPED_TRACE(c.in + 1);
    EXPECT_EQ(c.want, feed(&a, c.in).result);
  }
}

TEST_F(Automaton, LiteralAfterDrainTakesItsOwnPath) {
  // Here the drain comes first and the literals after it. "1;0;256S" must leave the drain at '0'
  // to reach fn_c, while "1;2c" stays in it.
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?\\N;\\Dc", fn_b));
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?1;0c", fn_a));
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[?1;0;\\NS", fn_c));
  EXPECT_EQ(12, feed(&a, "\x1b[?1;0;256S").result);
  EXPECT_EQ(10, feed(&a, "\x1b[?1;0c").result);
  EXPECT_EQ(11, feed(&a, "\x1b[?1;2c").result);
}

TEST_F(Automaton, PoolGrowsWithoutLosingState) {
  for (unsigned i = 0; i < 400; ++i) {
    const std::string esc = "\x1b[" + std::to_string(i) + "~";
    ASSERT_EQ(0, inputctx_add_input_escape(&a, esc.c_str(), 0x1000 + i, 0, 0, 0));
  }
  // Makes sure that the pool did grow; otherwise the lookups below would say nothing about nodes
  // surviving it.
  EXPECT_GT(a.poolsize, 512u);
  EXPECT_LE(a.poolused, a.poolsize);
  for (unsigned i = 0; i < 400; i += 37) {
    const std::string esc = "\x1b[" + std::to_string(i) + "~";
    SCOPED_TRACE(esc);
    const Walk w = feed(&a, esc);
    EXPECT_EQ(1, w.result);
    EXPECT_EQ(0x1000 + i, w.ni.id);
  }
}

TEST_F(Automaton, FreeEmptiesTheAutomaton) {
  ASSERT_EQ(0, inputctx_add_cflow(&a, "[\\Nu", fn_a));
  // TearDown frees the automaton a second time, so freeing an empty one has to work too.
  input_free_esctrie(&a);
  EXPECT_EQ(0u, a.escapes);
  EXPECT_EQ(0u, a.poolsize);
  EXPECT_EQ(nullptr, a.nodepool);
  gxinput ni{};
  EXPECT_EQ(-1, walk_automaton(&a, nullptr, '[', &ni));
}

}  // namespace
