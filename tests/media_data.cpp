// The data directory the generator writes at build time, read back by OpenImageIO's own
// oiiotool and by the media library: every picture's size, channels and alpha as the demos
// rely on them, the world map's flat colours and connected continents, a map without seeds,
// and the same bytes from a second run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "oiio.h"
#include "visual-details.h"

namespace {

using gxtest::Millis;

const std::string kData = GX_TEST_BINARY_DIR "/../data";
const std::string kGenerator = GX_TEST_BINARY_DIR "/../data/glyphane-generate";

enum class Alpha {
  Opaque,    // every pixel 255
  Cutout,    // 0 at the corners, 255 inside, nothing else needed
  Soft,      // some pixels between 0 and 255
  Below192,  // some pixels the blitters take as transparent
  Windows,   // opaque, with pixels of alpha 0 in the middle of a window
};

struct File {
  const char* name;
  int w, h, channels;
  Alpha alpha;
};

constexpr File kFiles[] = {
    {"spaceship.png", 128, 128, 4, Alpha::Cutout},
    {"cobalt1.bmp", 64, 40, 3, Alpha::Opaque},
    {"cobalt8.bmp", 64, 40, 3, Alpha::Opaque},
    {"cobalt01.png", 64, 40, 4, Alpha::Cutout},
    {"cobalt16.png", 64, 40, 4, Alpha::Cutout},
    {"covid19.jpg", 1024, 768, 3, Alpha::Opaque},
    {"atma.png", 768, 768, 4, Alpha::Soft},
    {"fonts.jpg", 1200, 800, 3, Alpha::Opaque},
    {"aidsrobots.jpeg", 1024, 1024, 3, Alpha::Opaque},
    {"eagles.png", 1024, 576, 3, Alpha::Opaque},
    {"lamepatents.jpg", 1024, 768, 3, Alpha::Opaque},
    {"glimmet-blur.png", 512, 512, 4, Alpha::Soft},
    {"worldmap.png", 1024, 512, 3, Alpha::Opaque},
    {"vellum-purp.png", 1024, 768, 4, Alpha::Windows},
    {"PurpleDrank.jpg", 1024, 768, 3, Alpha::Opaque},
    {"changes.jpg", 1280, 720, 3, Alpha::Opaque},
    {"glyphane.png", 512, 128, 4, Alpha::Below192},
    {"normal.png", 1024, 768, 3, Alpha::Opaque},
    {"backdrop2.bmp", 160, 100, 3, Alpha::Opaque},
    {"strider.bmp", 48, 40, 4, Alpha::Cutout},
};

struct visual_deleter {
  void operator()(gxvisual* v) const { gxvisual_destroy(v); }
};
using visualptr = std::unique_ptr<gxvisual, visual_deleter>;

class MediaData : public testing::Test {
 protected:
  void SetUp() override { oiio_install(); }
  void TearDown() override { visual_implementation = {}; }
};

uint8_t alpha_of(uint32_t px) { return static_cast<uint8_t>(px >> 24); }
uint8_t green_of(uint32_t px) { return static_cast<uint8_t>(px >> 8); }

uint32_t at(const gxvisual* v, unsigned y, unsigned x) {
  uint32_t px = 0;
  EXPECT_EQ(gxvisual_at_yx(v, y, x, &px), 0);
  return px;
}

// A seed of yield's fills: opaque, green 128 or more.
bool seed(uint32_t px) { return alpha_of(px) == 255 && (green_of(px) & 0x80); }

std::string temp_dir() {
  char tmpl[] = "/tmp/gxdata-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

void remove_dir(const std::string& dir) {
  (void)gxtest::run_command({"rm", "-rf", dir}, Millis{10000});
}

TEST(MediaDataTool, OiiotoolReadsEachFile) {
  std::vector<std::string> argv = {"oiiotool", "--info"};
  for (const File& f : kFiles) {
    argv.push_back(kData + "/" + f.name);
  }
  const gxtest::CommandResult r = gxtest::run_command(argv, Millis{30000});
  ASSERT_TRUE(r.ok()) << r.describe();
  std::map<std::string, std::string> info;  // file name: the rest of its line
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) {
      continue;
    }
    std::string name = line.substr(0, line.find(' '));
    name = name.substr(name.rfind('/') + 1);
    info[name] = line.substr(colon + 3);
  }
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(info.count(f.name)) << r.out;
    int w = 0, h = 0, ch = 0;
    char type[16] = {};
    ASSERT_EQ(sscanf(info[f.name].c_str(), "%d x %d, %d channel, %15s", &w, &h, &ch, type), 4)
        << info[f.name];
    EXPECT_EQ(w, f.w);
    EXPECT_EQ(h, f.h);
    EXPECT_EQ(ch, f.channels);
    EXPECT_STREQ(type, "uint8");
  }
}

TEST_F(MediaData, TheMediaLibraryReadsEachFile) {
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    visualptr v(gxvisual_from_file((kData + "/" + f.name).c_str()));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->pixx, static_cast<unsigned>(f.w));
    ASSERT_EQ(v->pixy, static_cast<unsigned>(f.h));
    int below192 = 0, between = 0, zero = 0, opaque = 0;
    for (unsigned y = 0; y < v->pixy; ++y) {
      for (unsigned x = 0; x < v->pixx; ++x) {
        const uint8_t a = alpha_of(at(v.get(), y, x));
        below192 += a < 192;
        between += a > 0 && a < 255;
        zero += a == 0;
        opaque += a == 255;
      }
    }
    const unsigned corners[4][2] = {
        {0, 0}, {0, v->pixx - 1}, {v->pixy - 1, 0}, {v->pixy - 1, v->pixx - 1}};
    switch (f.alpha) {
      case Alpha::Opaque:
        EXPECT_EQ(opaque, f.w * f.h);
        break;
      case Alpha::Cutout:
        for (const auto& c : corners) {
          EXPECT_EQ(alpha_of(at(v.get(), c[0], c[1])), 0) << c[0] << "," << c[1];
        }
        EXPECT_GT(opaque, f.w * f.h / 10);
        break;
      case Alpha::Soft:
        EXPECT_GT(between, f.w);
        EXPECT_GT(zero, 0);
        EXPECT_GT(opaque, 0);
        break;
      case Alpha::Below192:
        EXPECT_GT(below192, 0);
        EXPECT_GT(opaque, f.w * f.h / 2);
        break;
      case Alpha::Windows:
        EXPECT_EQ(alpha_of(at(v.get(), 205, 250)), 0);  // inside the first window
        EXPECT_EQ(alpha_of(at(v.get(), 20, 20)), 255);  // the parchment around it
        EXPECT_GT(zero, f.w * f.h / 10);
        break;
    }
  }
  // The numbered cube frames stop at the first gap.
  struct stat st {};
  EXPECT_NE(stat((kData + "/cobalt17.png").c_str(), &st), 0);
}

// The world map in flat colours: at most 16 of them, seeds (opaque, green 128 and up) over
// 30% of its pixels, and each continent's colour one 4-connected region.
TEST_F(MediaData, WorldMapContinents) {
  visualptr v(gxvisual_from_file((kData + "/worldmap.png").c_str()));
  ASSERT_NE(v, nullptr);
  const unsigned h = v->pixy, w = v->pixx;
  std::map<uint32_t, std::vector<size_t>> byColour;
  size_t seeds = 0;
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const uint32_t px = at(v.get(), y, x);
      byColour[px].push_back(size_t{y} * w + x);
      seeds += seed(px);
    }
  }
  EXPECT_LE(byColour.size(), 16u);
  const double share = static_cast<double>(seeds) / (double{1.0} * w * h);
  EXPECT_GE(share, 0.30);
  EXPECT_LE(share, 0.45);
  int continents = 0;
  for (const auto& [px, cells] : byColour) {
    if (!seed(px)) {
      continue;
    }
    ++continents;
    SCOPED_TRACE(px);
    // A walk through four neighbours from the first pixel reaches all of this colour.
    std::vector<uint8_t> seen(size_t{w} * h);
    std::vector<size_t> todo{cells.front()};
    seen[cells.front()] = 1;
    size_t reached = 0;
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      ++reached;
      const unsigned y = static_cast<unsigned>(i / w), x = static_cast<unsigned>(i % w);
      const long nb[4][2] = {
          {y - 1l, x + 0l}, {y + 1l, x + 0l}, {y + 0l, x - 1l}, {y + 0l, x + 1l}};
      for (const auto& n : nb) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= long{h} || n[1] >= long{w}) {
          continue;
        }
        const size_t j = static_cast<size_t>(n[0]) * w + static_cast<size_t>(n[1]);
        if (!seen[j] &&
            at(v.get(), static_cast<unsigned>(n[0]), static_cast<unsigned>(n[1])) == px) {
          seen[j] = 1;
          todo.push_back(j);
        }
      }
    }
    EXPECT_EQ(reached, cells.size());
    // No continent alone reaches yield's 22%: the fills take several turns.
    EXPECT_LT(cells.size(), size_t{w} * h * 22 / 100);
  }
  EXPECT_GE(continents, 6);
}

// A variant the test makes with oiiotool: the green channel scaled below 128 everywhere.
TEST_F(MediaData, MapWithoutSeeds) {
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string noseed = dir + "/worldmap.png";
  const gxtest::CommandResult r = gxtest::run_command(
      {"oiiotool", kData + "/worldmap.png", "--mulc", "1,0.45,1", "-o", noseed}, Millis{30000});
  ASSERT_TRUE(r.ok()) << r.describe();
  visualptr v(gxvisual_from_file(noseed.c_str()));
  ASSERT_NE(v, nullptr);
  size_t seeds = 0;
  for (unsigned y = 0; y < v->pixy; ++y) {
    for (unsigned x = 0; x < v->pixx; ++x) {
      seeds += seed(at(v.get(), y, x));
    }
  }
  EXPECT_EQ(seeds, 0u);
  remove_dir(dir);
}

// A second run of the generator writes the same bytes.
TEST(MediaDataTool, TheGeneratorIsDeterministic) {
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  const gxtest::CommandResult r = gxtest::run_command({kGenerator, dir}, Millis{120000});
  ASSERT_TRUE(r.ok()) << r.describe();
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    const std::string a = gxtest::read_file(kData + "/" + f.name);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == gxtest::read_file(dir + "/" + f.name));
  }
  remove_dir(dir);
}

}  // namespace
