// graphics.h: the tests' own readers of terminal graphics, written from the protocols rather
// than from the library: device-control and application-program-command strings cut out of
// raw output, a sixel decoder that records which pixels were painted, base64 (RFC 4648), kitty
// graphics commands with their chunks joined and zlib payloads inflated, and a model of the
// images a kitty terminal keeps (frames, the frame shown, placements) that commands act on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gxgfx {

// ---- strings in raw output ----

// Every string that opens with `intro` (e.g. "\x1bP" or "\x1b_") and ends with ST, whole, in
// order; an unterminated last one is left out.
std::vector<std::string> strings_between(std::string_view out, std::string_view intro);
inline std::vector<std::string> dcs_strings(std::string_view out) {
  return strings_between(out, "\x1bP");
}
inline std::vector<std::string> apc_strings(std::string_view out) {
  return strings_between(out, "\x1b_");
}

// ---- sixel ----

struct Sixel {
  std::string error;                        // empty when the text parsed
  int p2 = -1;                              // the header's second parameter
  int width = 0, height = 0;                // the raster attributes' size
  std::map<int, uint32_t> rgb;              // each register defined, 0xRRGGBB scaled from percent
  std::map<int, std::vector<int>> percent;  // the registers as written, in percent
  size_t payload_at = 0;   // where the first band begins (after header and registers)
  int rows = 0, cols = 0;  // the extent painted or moved over, at least the raster size
  std::vector<int> reg;    // rows x cols: the register painting each pixel, -1: unpainted
  [[nodiscard]] int at(int y, int x) const {
    return y < rows && x < cols ? reg[static_cast<size_t>(y) * cols + x] : -1;
  }
};
// Decodes one DCS sixel string (from ESC P to ST), recording the painted pixels.
Sixel decode_sixel(std::string_view dcs);

// ---- base64 ----

// The bytes of RFC 4648 base64 text with "=" padding; nothing when it is malformed.
std::optional<std::string> base64_decode(std::string_view text);

// ---- kitty graphics ----

struct KittyCommand {
  std::map<std::string, std::string> keys;
  std::string payload;  // the base64 text after ';'
  // A key's value as a number; def when it is absent or not a number.
  [[nodiscard]] long num(const std::string& key, long def = 0) const;
  [[nodiscard]] bool has(const std::string& key) const { return keys.count(key) != 0; }
};
// Every graphics command ("\e_G" keys ";" payload ST) of the output, in order. A string that
// is not one is reported in *bad when given.
std::vector<KittyCommand> kitty_commands(std::string_view out,
                                         std::vector<std::string>* bad = nullptr);

// One image as the terminal keeps it: frames of w x h RGBA pixels (bytes R, G, B, A).
struct KittyImage {
  int w = 0, h = 0;
  std::vector<std::vector<uint32_t>> frames;  // frame n is frames[n - 1]
  int current = 1;                            // the frame shown
  bool placed = false;
  int placex = 0, placey = 0;  // X, Y of the placement
  bool cursor_kept = false;    // C=1
  [[nodiscard]] const std::vector<uint32_t>& shown() const { return frames[current - 1]; }
};

// The images of a kitty terminal, changed by commands as the protocol describes them.
class KittyTerm {
 public:
  // Applies every command in out; what the terminal would refuse goes into errors().
  void feed(std::string_view out);
  [[nodiscard]] const KittyImage* image(uint32_t id) const;
  [[nodiscard]] const std::map<uint32_t, KittyImage>& images() const { return images_; }
  [[nodiscard]] const std::vector<std::string>& errors() const { return errors_; }
  [[nodiscard]] int transmissions() const { return transmissions_; }

 private:
  void apply(const KittyCommand& c, const std::string& data);
  std::map<uint32_t, KittyImage> images_;
  std::vector<std::string> errors_;
  std::vector<KittyCommand> pending_;  // chunks of a transmission not yet ended
  std::string pending_data_;
  int transmissions_ = 0;
};

}  // namespace gxgfx
