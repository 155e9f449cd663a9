// pixelterms.cpp: the scripted bitmap terminals and the checks of the images they were sent.
#include "pixelterms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bytes.h"

namespace gxtest {

// Each entry pairs a query with the answer it gets, and script_terminal hands the pairs to the
// test terminal one by one. The two size reports have to agree with each other, since cell size
// comes from dividing them: 480 / 24 gives 20 pixels of height and 800 / 80 gives 10 of width. The
// 4 in the device attributes is what announces sixel.
const PixelTerminal SIXEL_TERMINAL = {"sixel terminal",
                                      GXPIXEL_SIXEL,
                                      {{"\x1b[?1;1;0S", "\x1b[?1;0;256S"},
                                       {"\x1b[14t", "\x1b[4;480;800t"},
                                       {"\x1b[18t", "\x1b[8;24;80t"},
                                       {"\x1b[c", "\x1b[?62;4c"}}};
// The device attributes carry no 4 here, so sixel is not on offer and the version string is what
// gives the terminal away.
const PixelTerminal KITTY_TERMINAL = {"kitty, identified",
                                      GXPIXEL_KITTY_ANIMATED,
                                      {{"\x1b[>0q", "\x1bP>|kitty(0.26.5)\x1b\\"},
                                       {"\x1b[14t", "\x1b[4;480;800t"},
                                       {"\x1b[18t", "\x1b[8;24;80t"},
                                       {"\x1b[c", "\x1b[?62;c"}}};
// No version query is scripted. The graphics reply rides in front of the device attributes in one
// answer, so it is read before the reply that closes the exchange.
const PixelTerminal KITTY_STATIC_TERMINAL = {"kitty, answering a graphics query",
                                             GXPIXEL_KITTY_STATIC,
                                             {{"\x1b[14t", "\x1b[4;480;800t"},
                                              {"\x1b[18t", "\x1b[8;24;80t"},
                                              {"\x1b[c", "\x1b_Gi=1;OK\x1b\\\x1b[?62;c"}}};

void script_terminal(Vt& vt, const PixelTerminal& t) {
  for (const auto& [q, a] : t.replies) {
    vt.script(q, a);
  }
}

namespace {

// Images of at most this many colours keep each in a register of its own.
constexpr size_t kFewColours = 16;

// The colours of img's opaque pixels.
size_t colours(const gxpix::Image& img) {
  // Alpha only decides whether a pixel counts: any nonzero value does, and pixels differing in
  // alpha alone are one colour.
  std::vector<uint32_t> c;
  for (uint32_t p : img.px) {
    if (gxpix::alpha(p) != 0) {
      c.push_back(gxpix::rgb_of(p));
    }
  }
  // unique merges neighbours only, so the sort has to come first: 3, 1, 3 becomes 1, 3, 3 and
  // counts as 2.
  std::sort(c.begin(), c.end());
  return static_cast<size_t>(std::unique(c.begin(), c.end()) - c.begin());
}

}  // namespace

testing::AssertionResult sixel_shows(std::string_view bytes, const gxpix::Image& img) {
  std::vector<std::string> sixels;
  for (const std::string& s : gxgfx::dcs_strings(bytes)) {
    if (s.find('q') != std::string::npos) {
      sixels.push_back(s);
    }
  }
  if (sixels.size() != 1) {
    return testing::AssertionFailure()
           << sixels.size() << " sixels in " << escape_bytes(bytes.substr(0, 200));
  }
  const gxgfx::Sixel s = gxgfx::decode_sixel(sixels[0]);
  if (!s.error.empty()) {
    return testing::AssertionFailure() << s.error;
  }
  const int rows = static_cast<int>(img.rows);
  // Sixels are painted in bands of six rows, so the height may be rounded up by at most five: an
  // image of 20 rows may come back as 20 to 25, normally 24.
  if (s.width != static_cast<int>(img.cols) || s.height < rows || s.height >= rows + 6) {
    return testing::AssertionFailure() << "a sixel of " << s.width << "x" << s.height;
  }
  // A percent step is 2.55 levels, so even a colour with its own register can come back slightly
  // off.
  const int tolerance = colours(img) <= kFewColours ? 3 : 64;
  int bad = 0;
  std::string first;
  double se = 0;
  for (unsigned y = 0; y < static_cast<unsigned>(s.height); ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      const int reg = s.at(static_cast<int>(y), static_cast<int>(x));
      bool ok = false;
      // The row test comes first because img has no pixel to look up in the padding rows. A
      // negative register means nothing was painted.
      if (y >= img.rows || gxpix::alpha(img.at(y, x)) == 0) {
        ok = reg < 0;
      } else if (reg >= 0 && s.rgb.count(reg) != 0) {
        const uint32_t got = s.rgb.at(reg);
        const uint32_t want = gxpix::rgb_of(img.at(y, x));
        ok = true;
        // Shifts 0, 8 and 16 pick blue, green and red. The squared errors add up over the whole
        // image for the decibel figure below.
        for (int sh = 0; sh <= 16; sh += 8) {
          const int e = std::abs(static_cast<int>((got >> sh) & 0xff) -
                                 static_cast<int>((want >> sh) & 0xff));
          se += double(e) * e;
          ok = ok && e <= tolerance;
        }
      }
      if (!ok && bad++ == 0) {
        first = std::to_string(y) + "/" + std::to_string(x) + " register " + std::to_string(reg);
      }
    }
  }
  if (bad) {
    return testing::AssertionFailure() << bad << " pixels wrong, the first " << first;
  }
  // This is the peak signal-to-noise ratio over three channels per pixel; 99 stands in for a
  // perfect match, which would divide by zero. If every channel is off by 6, the mean square is 36
  // and the result about 32.6 dB, which passes; off by 7 gives about 31.2, which fails.
  const double db = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 3 * img.px.size() / se);
  if (db < 32) {
    return testing::AssertionFailure() << "quantized to " << db << " dB";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult kitty_shows(const gxgfx::KittyTerm& term, const gxpix::Image& img) {
  if (!term.errors().empty()) {
    return testing::AssertionFailure() << term.errors()[0];
  }
  if (term.images().size() != 1) {
    return testing::AssertionFailure() << term.images().size() << " images";
  }
  const gxgfx::KittyImage& i = term.images().begin()->second;
  // The size has to match before the loop below, which indexes the shown pixels with img's own
  // width.
  if (!i.placed || i.w != static_cast<int>(img.cols) || i.h != static_cast<int>(img.rows)) {
    return testing::AssertionFailure()
           << "an image of " << i.w << "x" << i.h << (i.placed ? "" : ", not placed");
  }
  int bad = 0;
  std::string first;
  for (unsigned y = 0; y < img.rows; ++y) {
    for (unsigned x = 0; x < img.cols; ++x) {
      const uint32_t want = img.at(y, x);
      const uint32_t got = i.shown()[size_t{y} * img.cols + x];
      // Colour under a fully transparent pixel is ignored. Anything else must match in all four
      // bytes, partial alpha included, with no tolerance.
      const bool ok = gxpix::alpha(want) == 0 ? gxpix::alpha(got) == 0 : got == want;
      if (!ok && bad++ == 0) {
        first = std::to_string(y) + "/" + std::to_string(x);
      }
    }
  }
  if (bad) {
    return testing::AssertionFailure() << bad << " pixels wrong, the first " << first;
  }
  return testing::AssertionSuccess();
}

// The kitty model starts empty on each call, so bytes must hold the whole transfer and its
// placement, not just a later update.
testing::AssertionResult bytes_show(const PixelTerminal& t, std::string_view bytes,
                                    const gxpix::Image& img) {
  if (t.impl == GXPIXEL_SIXEL) {
    return sixel_shows(bytes, img);
  }
  gxgfx::KittyTerm term;
  term.feed(bytes);
  return kitty_shows(term, img);
}

}  // namespace gxtest
