// demotables.cpp: writes the demos' tables at build time into demotables.h and
// demotables.cpp of an output directory:
//   demotables UNICODE_DIR OUTDIR
// - mojibake's emoji: each subgroup's fully-qualified entries of emoji-test.txt, and five
//   lines of emoji chosen by Unicode age (DerivedAge.txt) and emoji version (emoji-data.txt),
//   each with U+FE0F where emoji-variation-sequences.txt lists its emoji style;
// - uniblock's chunks: the names of the blocks (Blocks.txt) that each 512-point chunk covers;
// - xray's banner: ten lines of 159 columns in the project's block letters (artsource.h);
// - jungle's picture: 640 x 480 palette indices of foliage and rain with their palette,
//   compressed with PackBits.
// Every table is checked here against the shape the demos rely on; a mismatch fails the
// build.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "artsource.h"

namespace {

[[noreturn]] void die(const std::string& why) {
  fprintf(stderr, "demotables: %s\n", why.c_str());
  exit(EXIT_FAILURE);
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    die("cannot read " + path + " (install Debian's unicode-data)");
  }
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
  }
  return lines;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

void utf8_append(std::string* s, uint32_t cp) {
  if (cp < 0x80) {
    *s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *s += static_cast<char>(0xc0 | (cp >> 6));
    *s += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    *s += static_cast<char>(0xe0 | (cp >> 12));
    *s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    *s += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    *s += static_cast<char>(0xf0 | (cp >> 18));
    *s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    *s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    *s += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// A C string literal of s: UTF-8 as it stands, quotes and backslashes escaped.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

// A data line of the Unicode files: "A..B ; field ; ... # comment", the range and fields.
struct data_line {
  uint32_t first, last;
  std::vector<std::string> fields;  // after the range
  std::string comment;
};

bool parse_data_line(const std::string& line, data_line* out) {
  const size_t hash = line.find('#');
  const std::string body = trim(line.substr(0, hash));
  if (body.empty()) {
    return false;
  }
  out->comment = hash == std::string::npos ? "" : line.substr(hash + 1);
  std::vector<std::string> fields;
  std::stringstream ss(body);
  for (std::string f; std::getline(ss, f, ';');) {
    fields.push_back(trim(f));
  }
  const std::string& range = fields.at(0);
  const size_t dots = range.find("..");
  out->first = static_cast<uint32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
  out->last = dots == std::string::npos
                  ? out->first
                  : static_cast<uint32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
  fields.erase(fields.begin());
  out->fields = fields;
  return true;
}

// ==== mojibake ====

// The demo's captions in display order, and the subgroup of emoji-test.txt each names.
struct caption {
  const char* name;
  const char* subgroup;  // null: the same as the name
};
constexpr caption kCaptions[] = {
    {"face-smiling", nullptr},
    {"face-affection", nullptr},
    {"face-tongue", nullptr},
    {"face-hand", nullptr},
    {"face-neutral-skeptical", nullptr},
    {"face-sleepy", nullptr},
    {"face-unwell", nullptr},
    {"face-hat", nullptr},
    {"face-glasses", nullptr},
    {"face-concerned", nullptr},
    {"face-negative", nullptr},
    {"face-costume", nullptr},
    {"cat-face", nullptr},
    {"monkey-face", nullptr},
    {"hand-fingers-open", nullptr},
    {"hand-fingers-partial", nullptr},
    {"hand-single-finger", nullptr},
    {"hand-fingers-closed", nullptr},
    {"hands", nullptr},
    {"hand-prop", nullptr},
    {"body-parts", nullptr},
    {"person-fantasy", nullptr},
    {"animal-mammal", nullptr},
    {"animal-bird", nullptr},
    {"animal-amphibian", nullptr},
    {"animal-reptile", nullptr},
    {"animal-marine", nullptr},
    {"animal-bug", nullptr},
    {"plant-flower", nullptr},
    {"plant-other", nullptr},
    {"food_fruit", "food-fruit"},
    {"food-vegetable", nullptr},
    {"food-prepared", nullptr},
    {"food-asian", nullptr},
    {"food-marine", nullptr},
    {"food-sweet", nullptr},
    {"drink", nullptr},
    {"dishware", nullptr},
    {"place-map", nullptr},
    {"place-geographic", nullptr},
    {"place-building", nullptr},
    {"place-religious", nullptr},
    {"place-other", nullptr},
    {"transport-ground", nullptr},
    {"transport-water", nullptr},
    {"transport-air", nullptr},
    {"hotel", nullptr},
    {"time", nullptr},
    {"sky-weather", "sky & weather"},
    {"event", nullptr},
    {"award-medal", nullptr},
    {"sport", nullptr},
    {"game", nullptr},
    {"arts-crafts", "arts & crafts"},
    {"clothing", nullptr},
    {"sound", nullptr},
    {"music", nullptr},
    {"musical-instrument", nullptr},
    {"phone", nullptr},
    {"computer", nullptr},
    {"light-video", "light & video"},
    {"book-paper", nullptr},
    {"money", nullptr},
    {"mail", nullptr},
    {"writing", nullptr},
    {"office", nullptr},
    {"lock", nullptr},
    {"tool", nullptr},
    {"science", nullptr},
    {"medical", nullptr},
    {"household", nullptr},
    {"other-object", nullptr},
    {"transport-sign", nullptr},
    {"warning", nullptr},
    {"arrow", nullptr},
    {"religion", nullptr},
    {"zodiac", nullptr},
    {"av-symbol", nullptr},
    {"gender", nullptr},
    {"math", nullptr},
    {"punctuation", nullptr},
    {"currency", nullptr},
    {"other-symbol", nullptr},
    {"keycap", nullptr},
    {"alphanum", nullptr},
    {"geometric", nullptr},
    {"flags", "flag"},
    {"country-flag", nullptr},
};
static_assert(std::size(kCaptions) == 88);

// The version panels' lines: the emoji of one Unicode age whose emoji version is one of
// those given, spread evenly over the panel's lines. "Emoji 1.0" covers the versions up to
// 1.0: the carriers' sets (E0.6), the additions of Unicode 7.0's era (E0.7) and E1.0. For
// Unicode 1.1 only the two later sets are taken, so that the panel's one line holds them.
struct version_panel {
  const char* ident;  // the array's name
  const char* age;
  std::vector<std::string> versions;
  int lines;
};
const version_panel kVersionPanels[] = {
    {"moji_unicode1_1", "1.1", {"E0.7", "E1.0"}, 1},
    {"moji_unicode5_2", "5.2", {"E0.6", "E0.7", "E1.0"}, 1},
    {"moji_unicode6_0", "6.0", {"E0.6", "E0.7", "E1.0"}, 24},
    {"moji_unicode7_0", "7.0", {"E2.0"}, 1},
    {"moji_unicode14_0", "14.0", {"E14.0"}, 3},
};
constexpr int kLineColumns = 62;  // columns 1 to 62 of a 64-column panel
constexpr int kEmojiColumns = 2;  // as Linux terminals draw an emoji

// subgroup name -> its fully-qualified entries, in file order.
std::map<std::string, std::vector<std::string>> emoji_subgroups(const std::string& dir) {
  std::map<std::string, std::vector<std::string>> groups;
  std::string current;
  for (const std::string& line : read_lines(dir + "/emoji/emoji-test.txt")) {
    if (line.rfind("# subgroup:", 0) == 0) {
      current = trim(line.substr(11));
      groups[current];
      continue;
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const size_t semi = line.find(';');
    if (semi == std::string::npos || line.find("; fully-qualified") == std::string::npos) {
      continue;
    }
    std::stringstream cps(line.substr(0, semi));
    std::string emoji;
    for (std::string hex; cps >> hex;) {
      utf8_append(&emoji, static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    }
    groups[current].push_back(emoji);
  }
  return groups;
}

struct version_data {
  std::map<uint32_t, std::string> age;                  // code point -> "6.0"
  std::vector<std::pair<uint32_t, std::string>> emoji;  // Emoji code points with "E0.6"
  std::set<uint32_t> emoji_style;                       // has an emoji-style variation sequence
};

version_data read_versions(const std::string& dir) {
  version_data v;
  data_line d;
  for (const std::string& line : read_lines(dir + "/DerivedAge.txt")) {
    if (parse_data_line(line, &d)) {
      for (uint32_t cp = d.first; cp <= d.last; ++cp) {
        v.age[cp] = d.fields.at(0);
      }
    }
  }
  for (const std::string& line : read_lines(dir + "/emoji/emoji-data.txt")) {
    if (!parse_data_line(line, &d) || d.fields.at(0) != "Emoji") {
      continue;
    }
    // The comment starts with the emoji version: " E0.6   [1] (©️) copyright".
    std::stringstream ss(d.comment);
    std::string version;
    ss >> version;
    for (uint32_t cp = d.first; cp <= d.last; ++cp) {
      v.emoji.emplace_back(cp, version);
    }
  }
  for (const std::string& line : read_lines(dir + "/emoji/emoji-variation-sequences.txt")) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::stringstream ss(line.substr(0, line.find(';')));
    std::string base, selector;
    ss >> base >> selector;
    if (selector == "FE0F") {
      v.emoji_style.insert(static_cast<uint32_t>(std::stoul(base, nullptr, 16)));
    }
  }
  return v;
}

std::vector<std::string> version_lines(const version_data& v, const version_panel& p) {
  std::vector<std::string> emoji;
  for (const auto& [cp, version] : v.emoji) {
    const auto age = v.age.find(cp);
    if (age == v.age.end() || age->second != p.age) {
      continue;
    }
    bool wanted = false;
    for (const std::string& w : p.versions) {
      wanted |= w == version;
    }
    if (wanted) {
      std::string e;
      utf8_append(&e, cp);
      if (v.emoji_style.count(cp)) {
        utf8_append(&e, 0xfe0f);
      }
      emoji.push_back(e);
    }
  }
  const size_t per_line = (emoji.size() + p.lines - 1) / p.lines;
  if (emoji.empty() || per_line * kEmojiColumns > kLineColumns) {
    die(std::string("Unicode ") + p.age + ": " + std::to_string(emoji.size()) +
        " emoji do not fit in " + std::to_string(p.lines) + " lines");
  }
  std::vector<std::string> lines(static_cast<size_t>(p.lines));
  for (size_t i = 0; i < emoji.size(); ++i) {
    lines[i / per_line] += emoji[i];
  }
  return lines;
}

// ==== uniblock ====

// The chunks' starts: runs of 512-point chunks, and the names of the first and the last
// chunk as the demo shows them.
struct chunk_run {
  uint32_t first, last;  // starts, inclusive, in steps of 0x200
};
constexpr chunk_run kChunkRuns[] = {
    {0x0, 0x4e00},      {0xa000, 0xae00},   {0xf800, 0xfe00},   {0x10000, 0x10200},
    {0x12000, 0x12200}, {0x1d000, 0x1d800}, {0x1e000, 0x1e000}, {0x1ed00, 0x1ed00},
    {0x1ee00, 0x1ee00}, {0x1f000, 0x1fa00},
};
constexpr const char* kFirstChunkName = "Basic Latin, Latin 1 Supplement, Latin Extended";
constexpr const char* kLastChunkName = "Chess Symbols, Symbols and Pictographs Extended-A";
// The demo clears maxx - 8 columns under the name: on the narrowest screen (76 columns) 68.
// A chunk names as many of its blocks as fit there, whole.
constexpr size_t kChunkNameColumns = 68;

struct block {
  uint32_t first, last;
  std::string name;
};

std::vector<block> read_blocks(const std::string& dir) {
  std::vector<block> blocks;
  data_line d;
  for (const std::string& line : read_lines(dir + "/Blocks.txt")) {
    if (parse_data_line(line, &d)) {
      blocks.push_back({d.first, d.last, d.fields.at(0)});
    }
  }
  return blocks;
}

std::string chunk_name(const std::vector<block>& blocks, uint32_t start) {
  std::string name;
  for (const block& b : blocks) {
    if (b.first >= start + 512 || b.last < start) {
      continue;
    }
    const std::string one = b.name + (b.first < start ? " (cont.)" : "");
    const std::string longer = name.empty() ? one : name + ", " + one;
    if (longer.size() > kChunkNameColumns) {
      break;
    }
    name = longer;
  }
  if (name.empty()) {
    die("no block for the chunk at " + std::to_string(start));
  }
  return name;
}

// ==== xray ====

constexpr int kBannerRows = 10;
constexpr int kBannerCols = 159;
constexpr std::string_view kBannerText = "GLYPHANE XRAY";

// Each letter pixel two rows by two columns, letters twelve columns apart, centred.
std::vector<std::string> banner() {
  const int textcols = static_cast<int>(kBannerText.size()) * 12;
  const int left = (kBannerCols - textcols) / 2;
  std::vector<std::string> rows(kBannerRows, std::string(kBannerCols, ' '));
  for (size_t i = 0; i < kBannerText.size(); ++i) {
    const artsource::Letter* glyph = nullptr;
    for (const artsource::Letter& l : artsource::letters) {
      if (l.c == kBannerText[i]) {
        glyph = &l;
      }
    }
    if (glyph == nullptr) {
      continue;  // a blank
    }
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 5; ++c) {
        if (glyph->rows[r][static_cast<size_t>(c)] != '#') {
          continue;
        }
        const size_t x = static_cast<size_t>(left + static_cast<int>(i) * 12 + 2 * c);
        rows[static_cast<size_t>(2 * r)].replace(x, 2, "##");
        rows[static_cast<size_t>(2 * r + 1)].replace(x, 2, "##");
      }
    }
  }
  // A bar at each end marks the banner's width where it repeats.
  for (std::string& row : rows) {
    row[0] = row[kBannerCols - 1] = '|';
  }
  return rows;
}

// ==== jungle ====

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The cycling ranges (first, last), as the demo rotates them.
constexpr int kRainRanges[][2] = {{141, 145}, {146, 150}, {151, 155}, {156, 160}, {161, 165},
                                  {166, 170}, {171, 175}, {190, 194}, {195, 199}, {200, 204},
                                  {205, 209}, {210, 214}, {215, 219}};
constexpr int kFoliageHues = 10;
constexpr int kFoliageShades = 14;  // indices 1 to 140: hue-major ramps from dark to light
constexpr int kGapFirst = 220;      // 220 to 255: light through gaps in the canopy
constexpr int kGapShades = 36;

uint32_t hash(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

double lattice(int x, int y, uint32_t seed) { return (hash(x, y, seed) & 0xffff) / 65535.0; }

// Smooth value noise at (x, y) with cells of `cell` pixels.
double value_noise(double x, double y, double cell, uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double a = lattice(x0, y0, seed), b = lattice(x0 + 1, y0, seed);
  const double c = lattice(x0, y0 + 1, seed), d = lattice(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Four octaves of noise, 0 to 1.
double foliage_noise(double x, double y, uint32_t seed) {
  double sum = 0, weight = 0, amp = 1, cell = 64;
  for (int o = 0; o < 4; ++o) {
    sum += amp * value_noise(x, y, cell, seed + static_cast<uint32_t>(o));
    weight += amp;
    amp *= 0.5;
    cell /= 2;
  }
  return sum / weight;
}

struct picture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight);
  uint8_t palette[256][3] = {};
};

void set_rgb(picture* p, int idx, double r, double g, double b) {
  const auto byte = [](double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
  };
  p->palette[idx][0] = byte(r);
  p->palette[idx][1] = byte(g);
  p->palette[idx][2] = byte(b);
}

void jungle_palette(picture* p) {
  set_rgb(p, 0, 0, 0, 0);
  for (int h = 0; h < kFoliageHues; ++h) {
    // from a bluish to a yellowish green
    const double warm = h / static_cast<double>(kFoliageHues - 1);
    for (int s = 0; s < kFoliageShades; ++s) {
      const double l = (s + 1) / static_cast<double>(kFoliageShades);
      set_rgb(p, 1 + h * kFoliageShades + s, (20 + 120 * warm) * l, (60 + 170 * l) * l,
              (60 - 50 * warm) * l);
    }
  }
  for (int i = 0; i < kGapShades; ++i) {
    const double l = i / static_cast<double>(kGapShades - 1);
    set_rgb(p, kGapFirst + i, 120 + 110 * l, 170 + 80 * l, 110 + 110 * l);
  }
  // Each rain range: one bright drop and four dark greens, darker range by range, so the
  // drop walks down a streak as the range rotates.
  for (size_t r = 0; r < std::size(kRainRanges); ++r) {
    const double shade = 0.35 + 0.04 * static_cast<double>(r);
    set_rgb(p, kRainRanges[r][0], 200, 225, 255);
    for (int i = kRainRanges[r][0] + 1; i <= kRainRanges[r][1]; ++i) {
      set_rgb(p, i, 30 * shade, 120 * shade, 50 * shade);
    }
  }
  // 176 to 189, between the ranges: trunks and branches, brown.
  for (int i = 176; i <= 189; ++i) {
    const double l = (i - 175) / 14.0;
    set_rgb(p, i, 40 + 80 * l, 25 + 50 * l, 10 + 20 * l);
  }
}

void draw_jungle(picture* p) {
  jungle_palette(p);
  // Foliage: brightness from one noise, hue from another; light breaks through where the
  // brightness peaks near the top.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double n = foliage_noise(x, y, 1);
      const double hue = foliage_noise(x + 1000, y, 7);
      const double top = 1.0 - y / static_cast<double>(kHeight);
      uint8_t idx;
      if (n > 0.72 - 0.12 * top) {
        const int g = static_cast<int>((n - 0.6) * 90);
        idx = static_cast<uint8_t>(kGapFirst + (g < 0 ? 0 : g >= kGapShades ? kGapShades - 1 : g));
      } else {
        const int h = static_cast<int>(hue * kFoliageHues * 1.5 - 2.5);
        const int s = static_cast<int>(n * n * kFoliageShades * 2.2);
        idx = static_cast<uint8_t>(1 +
                                   (h < 0               ? 0
                                    : h >= kFoliageHues ? kFoliageHues - 1
                                                        : h) *
                                       kFoliageShades +
                                   (s >= kFoliageShades ? kFoliageShades - 1 : s));
      }
      p->pixels[static_cast<size_t>(y) * kWidth + x] = idx;
    }
  }
  // Trunks: a few slightly leaning columns of brown from the bottom up.
  for (int t = 0; t < 7; ++t) {
    const int base = 40 + static_cast<int>(hash(t, 0, 11) % (kWidth - 80));
    const int width = 6 + static_cast<int>(hash(t, 1, 11) % 10);
    const int height = 200 + static_cast<int>(hash(t, 2, 11) % 240);
    const double lean = (static_cast<int>(hash(t, 3, 11) % 41) - 20) / 400.0;
    for (int y = kHeight - 1; y >= kHeight - height; --y) {
      const int cx = base + static_cast<int>((kHeight - y) * lean);
      for (int x = cx; x < cx + width && x < kWidth; ++x) {
        if (x >= 0 && foliage_noise(x, y, 3) < 0.62) {
          const int shade = 1 + (x - cx) * 12 / width;
          p->pixels[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(176 + shade);
        }
      }
    }
  }
  // Rain: streaks falling a pixel sideways every few rows, each in one range, its pixels
  // walking through the range's five entries downward.
  for (int s = 0; s < 900; ++s) {
    const int range = static_cast<int>(hash(s, 0, 5) % std::size(kRainRanges));
    const int x0 = static_cast<int>(hash(s, 1, 5) % kWidth);
    const int y0 = static_cast<int>(hash(s, 2, 5) % kHeight);
    const int len = 15 + static_cast<int>(hash(s, 3, 5) % 50);
    for (int i = 0; i < len; ++i) {
      const int y = y0 + i, x = x0 + i / 6;
      if (y >= kHeight || x >= kWidth) {
        break;
      }
      p->pixels[static_cast<size_t>(y) * kWidth + x] =
          static_cast<uint8_t>(kRainRanges[range][0] + y % 5);
    }
  }
}

// PackBits: runs of 2 to 128 equal bytes as 257 - n and the byte, other bytes in literal
// runs of 1 to 128 as n - 1 and the bytes.
std::vector<uint8_t> packbits(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) {
      ++run;
    }
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < in.size() && lit < 128 &&
           !(i + lit + 1 < in.size() && in[i + lit] == in[i + lit + 1])) {
      ++lit;
    }
    out.push_back(static_cast<uint8_t>(lit - 1));
    out.insert(out.end(), in.begin() + static_cast<long>(i),
               in.begin() + static_cast<long>(i + lit));
    i += lit;
  }
  return out;
}

// ==== output ====

void write_bytes(std::ostream& o, const uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    o << static_cast<unsigned>(data[i]) << (i + 1 < len ? "," : "");
    if (i % 24 == 23) {
      o << "\n";
    }
  }
}

void write_string_array(std::ostream& o, const char* type_and_name,
                        const std::vector<std::string>& items) {
  o << type_and_name << " = {\n";
  for (const std::string& s : items) {
    o << "    " << literal(s) << ",\n";
  }
  o << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    die("usage: demotables UNICODE_DIR OUTDIR");
  }
  const std::string dir = argv[1];
  const std::string out = argv[2];

  const auto groups = emoji_subgroups(dir);
  const version_data versions = read_versions(dir);
  const std::vector<block> blocks = read_blocks(dir);
  picture pic;
  draw_jungle(&pic);
  const std::vector<uint8_t> packed = packbits(pic.pixels);

  std::ofstream h(out + "/demotables.h");
  h << "// demotables.h: generated at build time by demotables (src/demo/gen/demotables.cpp)\n"
       "// from the Unicode data files and the project's own drawing. Do not edit.\n"
       "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n";
  h << "// mojibake: one panel of emoji per subgroup of emoji-test.txt.\n"
       "struct moji_group {\n  const char* name;      // the panel's caption\n"
       "  const char* subgroup;  // its subgroup in emoji-test.txt\n"
       "  const char* emoji;     // the subgroup's fully-qualified emoji, in file order\n};\n";
  h << "extern const moji_group moji_groups[" << std::size(kCaptions) << "];\n";
  h << "// mojibake's version panels: emoji by Unicode age and emoji version, a line each.\n";
  for (const version_panel& p : kVersionPanels) {
    h << "extern const char* const " << p.ident << "[" << p.lines << "];\n";
  }
  size_t chunks = 0;
  for (const chunk_run& r : kChunkRuns) {
    chunks += (r.last - r.first) / 0x200 + 1;
  }
  h << "\n// uniblock: the chunks of 512 code points and the blocks they cover.\n"
       "struct uniblock_chunk {\n  const char* name;\n  uint32_t start;\n};\n"
       "extern const uniblock_chunk uniblock_chunks["
    << chunks << "];\n";
  h << "\n// xray: the banner, ten lines of 159 columns.\n"
       "inline constexpr const char* xray_banner[] = {\n";
  for (const std::string& row : banner()) {
    h << "    " << literal(row) << ",\n";
  }
  h << "};\n";
  h << "\n// jungle: 640 x 480 palette indices, row by row, compressed with PackBits; the\n"
       "// palette's 256 entries of red, green and blue, and a terminating 0.\n"
       "extern const unsigned char junglerain["
    << packed.size() << "];\nextern const unsigned char jungle_palette[769];\n";

  std::ofstream c(out + "/demotables.cpp");
  c << "// demotables.cpp: generated at build time by demotables. Do not edit.\n"
       "#include \"demotables.h\"\n\n";
  c << "const moji_group moji_groups[] = {\n";
  for (const caption& cap : kCaptions) {
    const std::string sub = cap.subgroup ? cap.subgroup : cap.name;
    const auto g = groups.find(sub);
    if (g == groups.end() || g->second.empty()) {
      die("no emoji for the subgroup " + sub);
    }
    std::string all;
    for (const std::string& e : g->second) {
      all += e;
    }
    c << "    {" << literal(cap.name) << ", " << literal(sub) << ",\n     " << literal(all)
      << "},\n";
  }
  c << "};\n\n";
  for (const version_panel& p : kVersionPanels) {
    write_string_array(c, (std::string("const char* const ") + p.ident + "[]").c_str(),
                       version_lines(versions, p));
  }
  c << "\nconst uniblock_chunk uniblock_chunks[] = {\n";
  size_t idx = 0;
  for (const chunk_run& r : kChunkRuns) {
    for (uint32_t s = r.first; s <= r.last; s += 0x200, ++idx) {
      const std::string name = idx == 0            ? kFirstChunkName
                               : idx + 1 == chunks ? kLastChunkName
                                                   : chunk_name(blocks, s);
      char start[16];
      snprintf(start, sizeof(start), "0x%x", s);
      c << "    {" << literal(name) << ", " << start << "},\n";
    }
  }
  c << "};\n\n";
  c << "const unsigned char junglerain[] = {\n";
  write_bytes(c, packed.data(), packed.size());
  c << "};\n\nconst unsigned char jungle_palette[] = {\n";
  write_bytes(c, &pic.palette[0][0], 768);
  c << ",0};\n";
  if (!h || !c) {
    die("cannot write the tables into " + out);
  }
  return EXIT_SUCCESS;
}
