// pixelterms.h: the test terminal scripted as a terminal that draws bitmaps, and the check
// that what a program wrote to it shows an image. The scripts make it a sixel terminal (sixel
// in its device attributes, 256 colour registers, 480x800 pixels: cells of 20x10), kitty
// identified by its version (the animated level) or kitty answering a graphics query of its
// own accord (the static level). Images are read back with the tests' own sixel decoder and
// kitty model (graphics.h).
#pragma once

#include <glyphane/glyphane.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics.h"
#include "pixels.h"
#include "vtpty.h"

namespace gxtest {

struct PixelTerminal {
  const char* name;
  gxpixelimpl_e impl;
  std::vector<std::pair<std::string, std::string>> replies;  // query, scripted answer
};

extern const PixelTerminal SIXEL_TERMINAL;
extern const PixelTerminal KITTY_TERMINAL;
extern const PixelTerminal KITTY_STATIC_TERMINAL;

// Scripts the terminal's answers (before start()).
void script_terminal(Vt& vt, const PixelTerminal& t);

// The one sixel among the device-control strings of bytes shows img: every opaque pixel
// painted, every transparent one (and the rows below img that round its height up to a band)
// unpainted. An image of a few colours (16 at most) keeps each within 3 (percent steps); one
// of more is quantized, nearby colours sharing registers: every pixel within 64 (no channel
// lost or swapped), the whole at least 32 dB.
testing::AssertionResult sixel_shows(std::string_view bytes, const gxpix::Image& img);
// The kitty terminal holds one image, placed, exactly img where img is opaque and transparent
// where it is not.
testing::AssertionResult kitty_shows(const gxgfx::KittyTerm& term, const gxpix::Image& img);
// Either, by the terminal: the bytes go into a new kitty model.
testing::AssertionResult bytes_show(const PixelTerminal& t, std::string_view bytes,
                                    const gxpix::Image& img);

}  // namespace gxtest
