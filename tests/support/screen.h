// screen.h: libvterm's screen model and the one record of its cells. The test terminal
// (vtpty.h) reads its child's output through a Screen; tests also feed one directly with
// frames written to a file or with a tmux pane's capture (tmux.h), so one model reads them
// all.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace gxtest {

// A 24-bit colour.
struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  [[nodiscard]] constexpr uint32_t packed() const {  // 0xRRGGBB
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);  // "#rrggbb"

// A screen position, 0-based.
struct Pos {
  int row = 0;
  int col = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p);  // "(row,col)"

// One cell of libvterm's screen.
struct Cell {
  std::string text;        // UTF-8 of the cell's characters (base and combining); "" when
                           // the cell was erased or never written, and for the right
                           // half of a wide glyph
  int width = 1;           // columns: 1, or 2 for a wide glyph; 0 for the right half of
                           // a wide glyph (and outside the screen)
  Rgb fg;                  // foreground; the terminal's default colour when fg_default
  Rgb bg;                  // background; the terminal's default colour when bg_default
  bool fg_default = true;  // no colour set (SGR 39 or reset)
  bool bg_default = true;  // no colour set (SGR 49 or reset)
  int fg_index = -1;       // palette index when set as one (SGR 30-37, 90-97, 38;5;N), else -1
  int bg_index = -1;       // palette index when set as one (SGR 40-47, 100-107, 48;5;N), else -1
  bool bold = false;
  bool italic = false;
  int underline = 0;  // 0 none, 1 single, 2 double, 3 curly
  bool reverse = false;
  bool strike = false;
  bool blink = false;
};

// libvterm's screen of rows x cols, fed bytes directly, with the alternate screen enabled.
class Screen {
 public:
  Screen(int rows, int cols);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // False when libvterm could not be set up (reported as a test failure).
  [[nodiscard]] bool valid() const { return vt_ != nullptr; }
  // Everything a terminal would do with the bytes; replies to queries go to libvterm's
  // output callback (vterm_output_set_callback on vterm()), none by default. libvterm 0.1.4
  // prints the body of an application program command (APC, "\e_" ... ST, as kitty graphics
  // are sent) as text, where a terminal that does not know one ignores it: APC strings are
  // taken out before libvterm sees them, also when they are split between calls.
  void feed(std::string_view bytes);
  void resize(int rows, int cols);

  [[nodiscard]] int rows() const;
  [[nodiscard]] int cols() const;
  [[nodiscard]] Cell cell(int row, int col) const;  // a default Cell with width 0 outside
  // The row's text: erased cells as spaces, the right halves of wide glyphs left out,
  // trailing spaces removed.
  [[nodiscard]] std::string row_text(int row) const;
  // Every row's text, joined with "\n", trailing empty rows removed.
  [[nodiscard]] std::string screen_text() const;
  [[nodiscard]] Pos cursor() const;
  [[nodiscard]] Rgb default_fg() const;
  [[nodiscard]] Rgb default_bg() const;

  // libvterm itself, for its callbacks and what this interface lacks.
  [[nodiscard]] VTerm* vterm() const { return vt_; }
  [[nodiscard]] VTermScreen* vscreen() const { return screen_; }

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  // Where the bytes stand with respect to APC strings, which libvterm never sees.
  enum class Apc { Outside, Esc, Inside, InsideEsc } apc_ = Apc::Outside;
  [[nodiscard]] std::string drop_apc(std::string_view bytes);
};

// A row's text from libvterm's cells: erased cells as spaces, right halves of wide glyphs
// left out, trailing spaces removed.
std::string cells_text(const VTermScreenCell* cells, int n);

}  // namespace gxtest
