// The tables of the demos drawn from the project's own data, against their sources: the
// emoji groups and version lines (Unicode's emoji files), the chunk names (Blocks.txt),
// xray's banner, whiteout's lines; and the small arithmetic of those demos: PackBits,
// jungle's sampling, reel's colours and rows, the worms, mojibake's panels and pace.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo.h"
#include "demotables.h"
#include "offline-context.h"

namespace {

// Root of the Unicode data files, set by the build. The tables are compared with the files read
// from here, so the emoji, age and block data must be of the release that the tables were made
// from.
const std::string kUnicode = GX_UNICODE_DIR;

// A file that can't be opened is reported as a failure but doesn't stop the test: the caller gets
// an empty list, and its later comparisons then fail as well.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) {
    out.push_back(l);
  }
  return out;
}

// Encodes by range, one to four bytes, with the high bits in the lead byte and six bits in each
// byte after it: 0x1f600 gives f0 9f 98 80. The value itself isn't checked, so callers pass code
// points taken from the Unicode files.
std::string utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xc0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xe0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    s += static_cast<char>(0xf0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (cp & 0x3f));
  }
  return s;
}

// The code points of a UTF-8 string.
std::vector<uint32_t> code_points(const std::string& s) {
  std::vector<uint32_t> out;
  // mbrtowc decodes by the current locale, so this works only after the fixture has set a UTF-8
  // one; a plain TEST that calls it would have to do the same.
  mbstate_t ps{};
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (p < end) {
    wchar_t wc;
    const size_t n = mbrtowc(&wc, p, static_cast<size_t>(end - p), &ps);
    // mbrtowc reports invalid and incomplete sequences as (size_t)-1 and (size_t)-2, both far
    // larger than the bytes left, so one comparison catches them. A zero, from an embedded NUL,
    // would leave p where it is and loop forever.
    if (n == 0 || n > static_cast<size_t>(end - p)) {
      ADD_FAILURE() << "invalid UTF-8: " << s;
      break;
    }
    out.push_back(static_cast<uint32_t>(wc));
    p += n;
  }
  return out;
}

// Fixture for the tests that need the library's own idea of clusters and widths, or multibyte
// decoding. The locale is set once for the whole suite, before the first context is made; each
// test gets its own offline 24x80 context, freed after it.
class DemoTables : public testing::Test {
 protected:
  static void SetUpTestSuite() { setlocale(LC_ALL, "C.UTF-8"); }
  void SetUp() override {
    gx_ = offline_context(24, 80);
    ASSERT_NE(gx_, nullptr);
  }
  void TearDown() override { offline_context_free(gx_); }

  // The columns each cluster of s takes, as the library (and Linux terminals) draw them.
  std::vector<int> cluster_widths(const char* s) {
    std::vector<int> widths;
    gxplane* n = glyphane_stdplane(gx_);
    gxcell c{};
    while (*s) {
      const int bytes = gxcell_load(n, &c, s);
      // Without progress the loop would never end, so a cluster that doesn't load is a failure and
      // cuts the list short.
      if (bytes <= 0) {
        ADD_FAILURE() << "no cluster at " << s;
        break;
      }
      // A cell that reports width 0 is counted as one column, so that every cluster moves the
      // column on in the callers' layout sums.
      widths.push_back(c.width ? c.width : 1);
      gxcell_release(n, &c);
      s += bytes;
    }
    return widths;
  }

  glyphane* gx_ = nullptr;
};

// Each group is exactly the fully-qualified emoji of its subgroup, and fills no more rows
// than its panel has between its borders.
TEST_F(DemoTables, EmojiGroupsAreTheirSubgroups) {
  // Maps each subgroup to its emoji, joined without separators in file order. That is the form of
  // the demo's strings, so one string comparison checks content, order and completeness together.
  std::map<std::string, std::string> subgroups;
  std::string current;
  for (const std::string& line : lines_of(kUnicode + "/emoji/emoji-test.txt")) {
    if (line.rfind("# subgroup: ", 0) == 0) {
      // 12 is the length of the "# subgroup: " prefix; the data lines up to the next such heading
      // belong to this name.
      current = line.substr(12);
    } else if (!line.empty() && line[0] != '#' &&
               line.find("; fully-qualified") != std::string::npos) {
      // The field before the semicolon holds one or more hex code points separated by spaces; a
      // sequence with joiners or selectors is appended whole.
      std::stringstream cps(line.substr(0, line.find(';')));
      for (std::string hex; cps >> hex;) {
        subgroups[current] += utf8(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
      }
    }
  }
  // Panel names that differ from their Unicode subgroup, keyed by panel name. A group not listed
  // here must carry the same string in both fields.
  const std::map<std::string, std::string> renamed = {{"sky-weather", "sky & weather"},
                                                      {"arts-crafts", "arts & crafts"},
                                                      {"light-video", "light & video"},
                                                      {"flags", "flag"},
                                                      {"food_fruit", "food-fruit"}};
  ASSERT_EQ(std::size(moji_groups), 88u);
  std::set<std::string> names;
  for (const moji_group& g : moji_groups) {
    SCOPED_TRACE(g.name);
    names.insert(g.name);
    const auto r = renamed.find(g.name);
    EXPECT_EQ(g.subgroup, r == renamed.end() ? std::string(g.name) : r->second);
    // Must come before the lookup below: operator[] would quietly add an empty entry for an
    // unknown subgroup.
    ASSERT_TRUE(subgroups.count(g.subgroup));
    EXPECT_EQ(g.emoji, subgroups[g.subgroup]);
    // The panel's fill: rows from 1, a new row once the column passes 62.
    const int rows = mojibake_panel_rows(code_points(g.emoji).size());
    // Replays the layout cluster by cluster. With emoji two columns wide, 31 of them take col from
    // 1 to 63, which passes 62 and starts the next row. The row is checked before a cluster is
    // placed, so a break after the last one doesn't count as a row in use.
    int row = 1, col = 1;
    for (int w : cluster_widths(g.emoji)) {
      EXPECT_LE(row, rows - 2);
      col += w;
      if (col > 62) {
        ++row;
        col = 1;
      }
    }
  }
  // As many distinct names as groups: no panel appears twice.
  EXPECT_EQ(names.size(), 88u);
}

// One table of lines with what its emoji must satisfy: the Unicode version that assigned the code
// point, and the emoji versions allowed, spelled as in emoji-data.txt ("E0.7").
struct version_rule {
  const char* const* lines;
  size_t count;
  const char* age;
  std::set<std::string> versions;
};

// The version lines: each emoji of its age and emoji version, with U+FE0F exactly where
// an emoji style exists, and no line wider than 62 columns at two columns an emoji.
TEST_F(DemoTables, VersionLinesByAgeAndEmojiVersion) {
  std::map<uint32_t, std::string> age, version;
  std::set<uint32_t> emoji_style;
  // Reads the first field as an inclusive range: "1F600..1F64F" gives both ends, while a single
  // code point gives a equal to b. stoul stops at the padding spaces, so the field needs no
  // trimming.
  const auto ranges = [](const std::string& line, uint32_t* a, uint32_t* b) {
    const std::string r = line.substr(0, line.find(';'));
    const size_t dots = r.find("..");
    *a = static_cast<uint32_t>(std::stoul(r.substr(0, dots), nullptr, 16));
    *b = dots == std::string::npos
             ? *a
             : static_cast<uint32_t>(std::stoul(r.substr(dots + 2), nullptr, 16));
  };
  for (const std::string& line : lines_of(kUnicode + "/DerivedAge.txt")) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    uint32_t a, b;
    ranges(line, &a, &b);
    std::stringstream f(line.substr(line.find(';') + 1));
    std::string v;
    f >> v;
    for (uint32_t cp = a; cp <= b; ++cp) {
      age[cp] = v;
    }
  }
  for (const std::string& line : lines_of(kUnicode + "/emoji/emoji-data.txt")) {
    // The space after "Emoji" matters: it keeps out the other properties in the file, such as
    // Emoji_Presentation, whose lines would match a shorter search.
    if (line.empty() || line[0] == '#' || line.find("; Emoji ") == std::string::npos) {
      continue;
    }
    uint32_t a, b;
    ranges(line, &a, &b);
    // The emoji version is the first word of the trailing comment, not a data field.
    std::stringstream f(line.substr(line.find('#') + 1));
    std::string v;
    f >> v;
    for (uint32_t cp = a; cp <= b; ++cp) {
      version[cp] = v;
    }
  }
  for (const std::string& line : lines_of(kUnicode + "/emoji/emoji-variation-sequences.txt")) {
    // The search comes first, so an empty line is never indexed. Five characters cover a
    // five-digit code point, or a four-digit one and its space, where stoul stops.
    if (line.find("FE0F") != std::string::npos && line[0] != '#') {
      emoji_style.insert(static_cast<uint32_t>(std::stoul(line.substr(0, 5), nullptr, 16)));
    }
  }
  const version_rule rules[] = {
      {moji_unicode1_1, std::size(moji_unicode1_1), "1.1", {"E0.7", "E1.0"}},
      {moji_unicode5_2, std::size(moji_unicode5_2), "5.2", {"E0.6", "E0.7", "E1.0"}},
      {moji_unicode6_0, std::size(moji_unicode6_0), "6.0", {"E0.6", "E0.7", "E1.0"}},
      {moji_unicode7_0, std::size(moji_unicode7_0), "7.0", {"E2.0"}},
      {moji_unicode14_0, std::size(moji_unicode14_0), "14.0", {"E14.0"}},
  };
  // In the same order as the rules above; a table added there needs its line count here.
  const size_t want_lines[] = {1, 1, 24, 1, 3};
  size_t r = 0;
  for (const version_rule& rule : rules) {
    SCOPED_TRACE(rule.age);
    EXPECT_EQ(rule.count, want_lines[r++]);
    for (size_t i = 0; i < rule.count; ++i) {
      const std::vector<uint32_t> cps = code_points(rule.lines[i]);
      size_t emoji = 0;
      for (size_t k = 0; k < cps.size(); ++k) {
        const uint32_t cp = cps[k];
        ++emoji;
        EXPECT_EQ(age[cp], rule.age) << std::hex << cp;
        EXPECT_TRUE(rule.versions.count(version[cp])) << std::hex << cp;
        const bool selector = k + 1 < cps.size() && cps[k + 1] == 0xfe0f;
        // Checked both ways: a missing selector fails, and so does one after an emoji that has no
        // emoji style. The selector is then stepped over, so it is neither counted nor looked up
        // as an emoji.
        EXPECT_EQ(selector, emoji_style.count(cp) > 0) << std::hex << cp;
        k += selector;
      }
      EXPECT_LE(emoji * 2, 62u) << rule.lines[i];
      EXPECT_LE(gxstrwidth(rule.lines[i]), 62) << rule.lines[i];
    }
  }
}

// The chunks start where the runs say; each name lists, in order, as many whole names of
// the blocks it covers as fit in 68 columns, "(cont.)" after a block begun before it; the
// first and the last are the demo's own.
TEST_F(DemoTables, ChunkNamesFromBlocks) {
  struct block {
    uint32_t a, b;
    std::string name;
  };
  std::vector<block> blocks;
  for (const std::string& line : lines_of(kUnicode + "/Blocks.txt")) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const size_t dots = line.find(".."), semi = line.find(';');
    blocks.push_back({static_cast<uint32_t>(std::stoul(line.substr(0, dots), nullptr, 16)),
                      static_cast<uint32_t>(std::stoul(line.substr(dots + 2), nullptr, 16)),
                      line.substr(semi + 2)});
  }
  std::vector<uint32_t> starts;
  // First and last chunk start of each run, both included, in steps of 0x200; equal ends mean a
  // single chunk. The runs give 40 + 8 + 4 + 2 + 2 + 5 + 1 + 1 + 1 + 6 = 70 chunks, hence index 69
  // for the last.
  const uint32_t runs[][2] = {{0x0, 0x4e00},      {0xa000, 0xae00},   {0xf800, 0xfe00},
                              {0x10000, 0x10200}, {0x12000, 0x12200}, {0x1d000, 0x1d800},
                              {0x1e000, 0x1e000}, {0x1ed00, 0x1ed00}, {0x1ee00, 0x1ee00},
                              {0x1f000, 0x1fa00}};
  for (const auto& run : runs) {
    for (uint32_t s = run[0]; s <= run[1]; s += 0x200) {
      starts.push_back(s);
    }
  }
  ASSERT_EQ(std::size(uniblock_chunks), starts.size());
  EXPECT_STREQ(uniblock_chunks[0].name, "Basic Latin, Latin 1 Supplement, Latin Extended");
  EXPECT_STREQ(uniblock_chunks[69].name, "Chess Symbols, Symbols and Pictographs Extended-A");
  for (size_t i = 0; i < starts.size(); ++i) {
    const uniblock_chunk& c = uniblock_chunks[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.start, starts[i]);
    EXPECT_LE(strlen(c.name), 68u);
    if (i == 0 || i + 1 == starts.size()) {
      continue;
    }
    std::vector<std::string> covered;
    for (const block& b : blocks) {
      // Inclusive block against half-open chunk: any overlap counts. The chunk at 0x200 meets
      // Latin Extended-B (0180..024F), which began earlier and so gets "(cont.)".
      if (b.a < c.start + 512 && b.b >= c.start) {
        covered.push_back(b.name + (b.a < c.start ? " (cont.)" : ""));
      }
    }
    std::string want;
    for (const std::string& n : covered) {
      const std::string longer = want.empty() ? n : want + ", " + n;
      // Stops at the first name that doesn't fit, even if a later, shorter one would, so the list
      // stays a prefix of the blocks in order.
      if (longer.size() > 68) {
        break;
      }
      want = longer;
    }
    EXPECT_EQ(c.name, want);
  }
}

TEST_F(DemoTables, XrayBannerIsTenBy159) {
  ASSERT_EQ(std::size(xray_banner), 10u);
  for (const char* line : xray_banner) {
    // Equal byte and column counts let the banner be indexed by column.
    EXPECT_EQ(strlen(line), 159u);
    EXPECT_EQ(gxstrwidth(line), 159);
  }
}

// Whiteout's lines: 224 of them, 6 bytes and up, about a fifth plain ASCII, the scripts
// they promise, and every cluster writable (a cluster the plane takes no column for would
// fail the demo).
TEST_F(DemoTables, WhiteoutLines) {
  size_t count = 0;
  const char* const* lines = whiteout_lines(&count);
  ASSERT_EQ(count, 224u);
  size_t ascii = 0, longest = 0;
  struct script {
    const char* name;
    uint32_t lo, hi;
    bool seen;
  };
  script scripts[] = {
      {"Greek", 0x370, 0x3ff, false},      {"Cyrillic", 0x400, 0x4ff, false},
      {"Armenian", 0x530, 0x58f, false},   {"Hebrew", 0x590, 0x5ff, false},
      {"Arabic", 0x600, 0x6ff, false},     {"Devanagari", 0x900, 0x97f, false},
      {"Tamil", 0xb80, 0xbff, false},      {"Thai", 0xe00, 0xe7f, false},
      {"Georgian", 0x10a0, 0x10ff, false}, {"Ethiopic", 0x1200, 0x137f, false},
      {"Combining", 0x300, 0x36f, false},  {"Kana", 0x3040, 0x30ff, false},
      {"Han", 0x4e00, 0x9fff, false},      {"Hangul", 0xac00, 0xd7af, false},
      {"Emoji", 0x1f300, 0x1faff, false},
  };
  gxplane* n = glyphane_stdplane(gx_);
  // The lines are written one after another without moving the cursor back, so the plane has to
  // scroll rather than refuse a cluster at its end.
  ASSERT_TRUE(gxplane_set_scrolling(n, true) || gxplane_scrolling_p(n));
  for (size_t i = 0; i < count; ++i) {
    const std::string s = lines[i];
    SCOPED_TRACE(s);
    EXPECT_GE(s.size(), 6u);
    longest = s.size() > longest ? s.size() : longest;
    bool plain = true;
    for (uint32_t cp : code_points(s)) {
      plain &= cp < 0x80;
      for (script& sc : scripts) {
        sc.seen |= cp >= sc.lo && cp <= sc.hi;
      }
    }
    ascii += plain;
    for (const char* p = lines[i]; *p;) {
      if (*p == ' ') {
        ++p;
        continue;
      }
      size_t bytes = 0;
      // The assertion also guards the loop: p moves by the bytes the plane took, a whole cluster
      // at a time, and would stand still on a refusal.
      ASSERT_GT(gxplane_putegc(n, p, &bytes), 0) << "at " << p;
      p += bytes;
    }
  }
  EXPECT_GE(ascii, 35u);
  EXPECT_LE(ascii, 55u);
  EXPECT_GE(longest, 300u);
  for (const script& sc : scripts) {
    EXPECT_TRUE(sc.seen) << sc.name;
  }
}

// ==== the demos' arithmetic ====

TEST(DemoArithmetic, PackBits) {
  struct Case {
    const char* name;
    std::vector<unsigned char> in;
    size_t outlen;
    int ret;
    std::string out;  // the bytes written, then untouched canary bytes '.'
  };
  // A header h below 128 copies the next h + 1 bytes, and one above 128 repeats the next byte 257
  // - h times: 254 gives 3, and 200 gives 57, cut here to 4. The result depends on whether the
  // output was filled, not on the input being used up: {5, '1', '2'} promises six bytes and
  // succeeds for an output of 2 but fails for 4.
  const Case cases[] = {
      {"a repeat of 257 - h", {254, 'a'}, 3, 0, "aaa"},
      {"128 is skipped", {128, 0, 'x', 254, 'b'}, 4, 0, "xbbb"},
      {"a literal run of h + 1", {2, 'a', 'b', 'c'}, 3, 0, "abc"},
      {"a repeat cut at the end of the output", {200, 'z'}, 4, 0, "zzzz"},
      {"a literal cut at the end of the output", {5, '1', '2', '3', '4', '5', '6'}, 3, 0, "123"},
      {"a literal cut at the end of the input", {5, '1', '2'}, 2, 0, "12"},
      {"input ends first: short output", {5, '1', '2'}, 4, -1, "12.."},
      {"a header without its byte", {254}, 2, -1, ".."},
      {"nothing in", {}, 1, -1, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four canary bytes past the length passed on show a write beyond the end.
    std::string out(c.outlen + 4, '.');
    EXPECT_EQ(jungle_unpack(c.in.data(), c.in.size(), reinterpret_cast<unsigned char*>(out.data()),
                            c.outlen),
              c.ret);
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(out.substr(c.outlen), "....");  // nothing written past the output
  }
  // The generated picture unpacks to exactly 640 x 480 indices.
  std::vector<unsigned char> pixels(640 * 480);
  EXPECT_EQ(jungle_unpack(junglerain, std::size(junglerain), pixels.data(), pixels.size()), 0);
}

TEST(DemoArithmetic, JungleSampling) {
  struct Case {
    int rows, cols;
    jungle_sampling want;
  };
  // 24 rows: 480 over 46 pixel rows rounds up to 11, so the 22 sampled rows end on row 23.
  const Case cases[] = {{24, 76, {11, 9, 2}}, {24, 80, {11, 8, 0}}, {60, 200, {5, 4, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const jungle_sampling g = jungle_geometry(c.rows, c.cols);
    EXPECT_EQ(g.v, c.want.v);
    EXPECT_EQ(g.u, c.want.u);
    EXPECT_EQ(g.margin, c.want.margin);
    // A cell row shows two pixel rows, hence 2 * v picture rows each. At 24 rows, 479 / 22 + 2 =
    // 23, just inside the screen.
    EXPECT_LT((479 / (2 * g.v)) + 2, c.rows);  // the last sampled row is on the screen
  }
}

TEST(DemoArithmetic, ReelRowColours) {
  struct Case {
    uint32_t rgb;
    int y;
    uint32_t want;
  };
  // Shifts of the whole packed value, each component modulo 255.
  const Case cases[] = {{0x0000f0, 0, 0x0000f0},
                        {0x0000f0, 1, 0x000101},
                        {0xffffff, 0, 0x000000},
                        {0x00fe00, 0, 0x00fefe}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(reel_row_rgb(c.rgb, c.y), c.want);
  }
  // Whatever the action, a tablet never shrinks below two lines; the cases after the loop pin
  // single steps, such as 3 to 2 and 5 to 7.
  for (int lines = 2; lines <= 11; ++lines) {
    for (int action = 0; action < 5; ++action) {
      EXPECT_GE(reel_lines_after(lines, action), 2);
    }
  }
  EXPECT_EQ(reel_lines_after(3, 1), 2);
  EXPECT_EQ(reel_lines_after(2, 0), 2);
  EXPECT_EQ(reel_lines_after(5, 4), 7);
}

TEST(DemoArithmetic, Worms) {
  // The three results fit one worm for every 800 cells, rounded down but at least one: 1920 gives
  // 2, 780 gives 1 and 12000 gives 15.
  EXPECT_EQ(worm_count(24, 80), 2);
  EXPECT_EQ(worm_count(20, 39), 1);  // 780 cells
  EXPECT_EQ(worm_count(60, 200), 15);
  struct Case {
    const char* name;
    int y, x, wanty, wantx;
  };
  // y and x are the position after the step. The edges aren't symmetric: row 1 already wraps to 23
  // and column 0 to 79, though wrapping the other way lands on row 0 and column 0.
  const Case cases[] = {
      {"up from row 2 lands on the last row", 1, 10, 23, 10},
      {"right from the last column lands on column 0", 10, 80, 10, 0},
      {"down from the last row lands on row 0", 24, 10, 0, 10},
      {"left from column 1 lands on the last column", 10, 0, 10, 79},
      {"inside stays", 10, 10, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int y = c.y, x = c.x;
    worm_wrap(24, 80, &y, &x);
    EXPECT_EQ(y, c.wanty);
    EXPECT_EQ(x, c.wantx);
  }
}

TEST(DemoArithmetic, MojibakePanelsAndPace) {
  // Two of the rows are borders, so 32 code points get one inner row and the 33rd opens a second.
  EXPECT_EQ(mojibake_panel_rows(32), 3);
  EXPECT_EQ(mojibake_panel_rows(33), 4);
  // The delay is spread over half the rows: 1000000000 / 12, rounded down.
  EXPECT_EQ(mojibake_step_ns(1000000000ull, 24), 83333333u);
  // under two rows the half is 0: each row then takes the whole delay
  EXPECT_EQ(mojibake_step_ns(1000000000ull, 1), 1000000000u);
  EXPECT_EQ(mojibake_step_ns(1000000000ull, 0), 1000000000u);
}

}  // namespace
