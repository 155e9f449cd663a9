// graphics.cpp: the tests' readers of sixel and kitty graphics.
#include "graphics.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gxgfx {

// ---- strings in raw output ----

std::vector<std::string> strings_between(std::string_view out, std::string_view intro) {
  // Each string is returned with its introducer and its terminator ESC backslash. The search for
  // the end begins after the introducer and the next search after the terminator, so strings never
  // overlap. One left unterminated at the end of the output is dropped.
  std::vector<std::string> found;
  size_t at = 0;
  while ((at = out.find(intro, at)) != std::string_view::npos) {
    const size_t end = out.find("\x1b\\", at + intro.size());
    if (end == std::string_view::npos) {
      break;
    }
    found.emplace_back(out.substr(at, end + 2 - at));
    at = end + 2;
  }
  return found;
}

// ---- sixel ----

namespace {

// Reads a decimal number at text[*i]; -1 when there is none.
int number(std::string_view text, size_t* i) {
  // Nothing is consumed in this case, so the caller can still look at the byte that is not a
  // digit.
  if (*i >= text.size() || text[*i] < '0' || text[*i] > '9') {
    return -1;
  }
  long v = 0;
  while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9') {
    v = v * 10 + (text[*i] - '0');
    // The cap keeps v from overflowing, while the remaining digits are still consumed. It also
    // bounds the repeat counts that decode_sixel loops over.
    if (v > 1000000) {
      v = 1000000;
    }
    ++*i;
  }
  return static_cast<int>(v);
}

// Numbers separated by ';' from text[*i].
std::vector<int> numbers(std::string_view text, size_t* i) {
  std::vector<int> v;
  while (true) {
    // There is always at least one element, so callers may read v[0]. An omitted number keeps its
    // place as -1: "1;;3" gives 1, -1, 3.
    v.push_back(number(text, i));
    if (*i < text.size() && text[*i] == ';') {
      ++*i;
      continue;
    }
    return v;
  }
}

// Adding 50 rounds to the nearest value: 50 percent is 12800 / 100 = 128, and 100 percent is 255.
uint8_t from_percent(int p) { return static_cast<uint8_t>((p * 255 + 50) / 100); }

}  // namespace

Sixel decode_sixel(std::string_view dcs) {
  Sixel s;
  // The size is tested before the last substr, which would throw on a string shorter than two
  // bytes. Four bytes are the least that hold introducer and terminator without overlap.
  if (dcs.substr(0, 2) != "\x1bP" || dcs.size() < 4 || dcs.substr(dcs.size() - 2) != "\x1b\\") {
    s.error = "not a DCS string";
    return s;
  }
  // Positions in body are two less than in dcs, hence the 2 added wherever payload_at is set.
  const std::string_view body = dcs.substr(2, dcs.size() - 4);
  size_t i = 0;
  const std::vector<int> params = numbers(body, &i);
  if (i >= body.size() || body[i] != 'q') {
    s.error = "no 'q' after the parameters";
    return s;
  }
  ++i;
  s.p2 = params.size() > 1 ? params[1] : 0;
  // Painted pixels, grown as the bands come; (row, col) -> register.
  std::vector<std::vector<int>> px;
  // Rows grow separately and may differ in length; gaps are filled with -1, meaning not painted. A
  // later colour overwrites an earlier one at the same pixel.
  auto paint = [&](int y, int x, int reg) {
    if (y >= static_cast<int>(px.size())) {
      px.resize(static_cast<size_t>(y) + 1);
    }
    std::vector<int>& row = px[static_cast<size_t>(y)];
    if (x >= static_cast<int>(row.size())) {
      row.resize(static_cast<size_t>(x) + 1, -1);
    }
    row[static_cast<size_t>(x)] = reg;
  };
  int x = 0;
  int y = 0;
  int maxx = 0;
  int reg = 0;
  bool seen_sixel = false;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      ++i;
      const std::vector<int> ra = numbers(body, &i);
      // The third and fourth numbers are the declared width and height. They are only a lower
      // bound for the final size, as painting may go beyond them.
      if (ra.size() >= 4) {
        s.width = ra[2];
        s.height = ra[3];
      }
    } else if (c == '#') {
      ++i;
      const std::vector<int> v = numbers(body, &i);
      reg = v[0];
      // A lone register number selects a colour, while more numbers define one. Definitions before
      // the first selection or sixel belong to the header and do not start the payload.
      if (v.size() == 1 && !seen_sixel) {
        seen_sixel = true;  // a colour chosen to paint with: the bands have begun
        // Steps back from the end of the number to its '#'. In ESC P q#1~ the body index i is 3
        // after the digit, so 2 + 3 - 1 - 1 = 3, the offset of '#' in dcs.
        s.payload_at = 2 + i - 1 - std::to_string(reg).size();
      }
      if (v.size() >= 5) {
        if (v[1] != 2) {
          s.error = "a colour not in RGB";
          return s;
        }
        s.percent[reg] = {v[2], v[3], v[4]};
        // Packed as 0xRRGGBB: percentages 100, 0, 50 give 0xff0080. The raw percentages are kept
        // beside it, since the conversion rounds.
        s.rgb[reg] = uint32_t{from_percent(v[2])} << 16u | uint32_t{from_percent(v[3])} << 8u |
                     from_percent(v[4]);
      } else if (!seen_sixel && v.size() > 1) {
        s.error = "a malformed colour";
        return s;
      }
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      if (!seen_sixel) {
        seen_sixel = true;
        s.payload_at = 2 + i;
      }
      int count = 1;
      if (c == '!') {
        ++i;
        count = number(body, &i);
        // After the count, i must be on the sixel to repeat; the code below then reads it just as
        // it does an unrepeated one.
        if (count < 0 || i >= body.size() || body[i] < '?' || body[i] > '~') {
          s.error = "a repeat without its sixel";
          return s;
        }
      }
      // The six low bits are a column of six pixels, the lowest bit at the top. '~' is 126 - 63 =
      // 63 and paints all six, '@' is 1 and paints the top one, '?' is 0 and only moves x on.
      const int bits = body[i] - '?';
      for (int k = 0; k < count; ++k, ++x) {
        for (int b = 0; b < 6; ++b) {
          if (bits & (1 << b)) {
            paint(y + b, x, reg);
          }
        }
      }
      // Taken from x and not from painted pixels, so blank sixels at the end of a band still widen
      // the image.
      maxx = std::max(maxx, x);
      ++i;
    } else if (c == '$') {
      if (!seen_sixel) {
        seen_sixel = true;
        s.payload_at = 2 + i;
      }
      // Back to the left edge of the same band, so that another colour can be painted over it; '-'
      // also moves down six rows.
      x = 0;
      ++i;
    } else if (c == '-') {
      if (!seen_sixel) {
        seen_sixel = true;
        s.payload_at = 2 + i;
      }
      x = 0;
      y += 6;
      ++i;
    } else {
      s.error = std::string("an unexpected byte ") + std::to_string(static_cast<unsigned char>(c));
      return s;
    }
  }
  if (!seen_sixel) {
    // With no pixel data the payload is empty and begins at the terminator.
    s.payload_at = dcs.size() - 2;
  }
  // A band counts in full even where its lower rows are blank: two bands give y = 6 and so 12
  // rows, although the declared height may be 10.
  s.rows = std::max(s.height, std::max(y + 6, static_cast<int>(px.size())));
  s.cols = std::max(s.width, maxx);
  // The ragged rows are copied into one row-major array of rows * cols registers, where -1 marks a
  // pixel nobody painted.
  s.reg.assign(static_cast<size_t>(s.rows) * s.cols, -1);
  for (size_t r = 0; r < px.size(); ++r) {
    for (size_t k = 0; k < px[r].size(); ++k) {
      s.reg[r * s.cols + k] = px[r][k];
    }
  }
  return s;
}

// ---- base64 ----

std::optional<std::string> base64_decode(std::string_view text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Unpadded text is refused. Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding only at the end, and only as the last one or two characters.
        if (!last || k < 2) {
          return std::nullopt;
        }
        ++pad;
        v[k] = 0;
        continue;
      }
      // Once padding has begun only more padding may follow, so "TQ=A" is refused.
      if (pad) {
        return std::nullopt;
      }
      const size_t pos = alphabet.find(c);
      if (pos == std::string::npos) {
        return std::nullopt;
      }
      v[k] = static_cast<int>(pos);
    }
    // Four 6-bit values make 24 bits, and each '=' drops one byte from the end. "TQ==" has the
    // values 19 and 16, so w is 0x4d0000 and only 'M' is written.
    const uint32_t w = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out += static_cast<char>(w >> 16);
    if (pad < 2) {
      out += static_cast<char>((w >> 8) & 0xff);
    }
    if (pad < 1) {
      out += static_cast<char>(w & 0xff);
    }
  }
  return out;
}

// ---- kitty graphics ----

long KittyCommand::num(const std::string& key, long def) const {
  const auto it = keys.find(key);
  if (it == keys.end() || it->second.empty()) {
    return def;
  }
  char* end = nullptr;
  const long v = strtol(it->second.c_str(), &end, 10);
  // The whole value must be a number: "12x" gives def, as a missing or empty value does.
  return *end ? def : v;
}

std::vector<KittyCommand> kitty_commands(std::string_view out, std::vector<std::string>* bad) {
  std::vector<KittyCommand> cmds;
  for (const std::string& apc : apc_strings(out)) {
    if (apc.compare(0, 3, "\x1b_G") != 0) {
      if (bad) {
        bad->push_back(apc);
      }
      continue;
    }
    // Five bytes go: the three of the introducer with its G, and the two of the terminator.
    const std::string_view body = std::string_view(apc).substr(3, apc.size() - 5);
    KittyCommand c;
    const size_t semi = body.find(';');
    const std::string_view keys = body.substr(0, semi);
    if (semi != std::string_view::npos) {
      c.payload = std::string(body.substr(semi + 1));
    }
    size_t at = 0;
    bool ok = true;
    // The test is <= so that a trailing comma is noticed: "a=T," leaves at = 4, equal to the size,
    // and the empty pair found there makes the command malformed. Without the comma, at ends one
    // past the size. A command with no keys at all is accepted.
    while (at <= keys.size() && !keys.empty()) {
      const size_t comma = std::min(keys.find(',', at), keys.size());
      const std::string_view kv = keys.substr(at, comma - at);
      const size_t eq = kv.find('=');
      if (eq == std::string_view::npos || eq == 0) {
        ok = false;
        break;
      }
      c.keys[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
      at = comma + 1;
    }
    if (!ok) {
      if (bad) {
        bad->push_back(apc);
      }
      continue;
    }
    cmds.push_back(std::move(c));
  }
  return cmds;
}

void KittyTerm::feed(std::string_view out) {
  std::vector<std::string> bad;
  for (const KittyCommand& c : kitty_commands(out, &bad)) {
    // While a transmission is pending, every command is taken as its continuation, whatever its
    // keys say. The state is in members, so the chunks may arrive over several calls of feed.
    const bool chunked = !pending_.empty();
    if (chunked) {
      pending_.push_back(c);
      pending_data_ += c.payload;
      if (c.num("m", 0) == 1) {
        continue;
      }
      // The first chunk's keys describe the whole image; later ones add only payload and m. Both
      // are copied out before pending_ is cleared, because apply needs them afterwards.
      KittyCommand first = pending_.front();
      const std::string text = pending_data_;
      pending_.clear();
      pending_data_.clear();
      apply(first, text);
      continue;
    }
    if (c.num("m", 0) == 1) {
      pending_.push_back(c);
      pending_data_ = c.payload;
      continue;
    }
    apply(c, c.payload);
  }
  for (const std::string& b : bad) {
    errors_.push_back("not a graphics command: " + b.substr(0, 40));
  }
}

const KittyImage* KittyTerm::image(uint32_t id) const {
  // The pointer stays valid while other images come and go, as map nodes do not move, but ends
  // with the deletion of this one. Sending the identifier again replaces what it points to.
  const auto it = images_.find(id);
  return it == images_.end() ? nullptr : &it->second;
}

namespace {

// The pixels a command carries: base64, then zlib when o=z; need bytes are expected.
std::optional<std::string> payload_bytes(const KittyCommand& c, const std::string& text,
                                         size_t need, std::string* why) {
  std::optional<std::string> raw = base64_decode(text);
  if (!raw) {
    *why = "bad base64";
    return std::nullopt;
  }
  if (c.keys.count("o") && c.keys.at("o") == "z") {
    // The buffer holds exactly the expected size, so longer data fails to decompress. Shorter data
    // succeeds with a smaller got, which therefore needs its own test.
    std::string out(need, '\0');
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(d, raw->data(), raw->size(), out.data(), need, &got);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS || got != need) {
      *why = "bad zlib data";
      return std::nullopt;
    }
    return out;
  }
  if (raw->size() != need) {
    *why = "payload of " + std::to_string(raw->size()) + " bytes, " + std::to_string(need) +
           " expected";
    return std::nullopt;
  }
  return raw;
}

uint32_t pixel_at(const std::string& bytes, size_t i) {
  uint32_t v;
  // memcpy avoids an unaligned read from the string. On a little-endian machine red is the low
  // byte and alpha the high one, which the blending in apply relies on.
  memcpy(&v, bytes.data() + i * 4, 4);
  return v;
}

}  // namespace

void KittyTerm::apply(const KittyCommand& c, const std::string& data) {
  // A command without an action is a transmission. "t" and "T" are treated alike: neither marks
  // the image as placed.
  const std::string a = c.keys.count("a") ? c.keys.at("a") : "t";
  const auto id = static_cast<uint32_t>(c.num("i", 0));
  std::string why;
  if (a == "t" || a == "T") {
    // Counted before the checks, so a refused transmission counts too.
    ++transmissions_;
    if (c.num("f", 32) != 32) {
      errors_.push_back("a format other than RGBA");
      return;
    }
    const long w = c.num("s", 0);
    const long h = c.num("v", 0);
    if (w <= 0 || h <= 0) {
      errors_.push_back("a transmission without its size");
      return;
    }
    const auto bytes = payload_bytes(c, data, static_cast<size_t>(w * h * 4), &why);
    if (!bytes) {
      errors_.push_back("transmission of " + std::to_string(id) + ": " + why);
      return;
    }
    KittyImage img;
    img.w = static_cast<int>(w);
    img.h = static_cast<int>(h);
    img.frames.emplace_back(static_cast<size_t>(w * h));
    for (size_t i = 0; i < img.frames[0].size(); ++i) {
      img.frames[0][i] = pixel_at(*bytes, i);
    }
    // Sent again under its identifier, an image is shown only once placed again.
    images_[id] = std::move(img);
    return;
  }
  if (a == "d") {
    const std::string d = c.keys.count("d") ? c.keys.at("d") : "a";
    if (d == "I" || d == "i") {
      // Erasing an identifier that is not there is no error, whereas the actions further down
      // report an unknown image.
      images_.erase(id);
    } else if (d == "a" || d == "A") {
      images_.clear();
    } else {
      errors_.push_back("a deletion of kind " + d);
    }
    return;
  }
  const auto it = images_.find(id);
  if (it == images_.end()) {
    errors_.push_back("command a=" + a + " for unknown image " + std::to_string(id));
    return;
  }
  KittyImage& img = it->second;
  // Frames are numbered from 1 in commands, so valid numbers run from 1 to this count. It is taken
  // before any frame is added.
  const auto frames = static_cast<long>(img.frames.size());
  if (a == "p") {
    img.placed = true;
    img.placex = static_cast<int>(c.num("X", 0));
    img.placey = static_cast<int>(c.num("Y", 0));
    img.cursor_kept = c.num("C", 0) == 1;
    return;
  }
  if (a == "a") {
    const long cur = c.num("c", 0);
    if (cur < 1 || cur > frames) {
      errors_.push_back("no frame " + std::to_string(cur) + " to show");
      return;
    }
    img.current = static_cast<int>(cur);
    return;
  }
  if (a == "f") {
    const long x = c.num("x", 0);
    const long y = c.num("y", 0);
    // Without s and v the data covers the whole image; either way the rectangle must lie inside it
    // before anything is written.
    const long w = c.num("s", img.w);
    const long h = c.num("v", img.h);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > img.w || y + h > img.h) {
      errors_.push_back("frame data outside the image");
      return;
    }
    const auto bytes = payload_bytes(c, data, static_cast<size_t>(w * h * 4), &why);
    if (!bytes) {
      errors_.push_back("frame data: " + why);
      return;
    }
    const long edit = c.num("r", 0);
    std::vector<uint32_t>* target = nullptr;
    if (edit >= 1 && edit <= frames) {
      target = &img.frames[static_cast<size_t>(edit - 1)];
    } else if (edit == 0 || edit == frames + 1) {
      const long base = c.num("c", 0);
      if (base > frames || base < 0) {
        errors_.push_back("no base frame " + std::to_string(base));
        return;
      }
      // The new frame starts as a copy of the base, or as zero pixels for base 0. target is set
      // only after push_back, which may move the existing frames.
      img.frames.push_back(base ? img.frames[static_cast<size_t>(base - 1)]
                                : std::vector<uint32_t>(static_cast<size_t>(img.w * img.h)));
      target = &img.frames.back();
    } else {
      errors_.push_back("no frame " + std::to_string(edit) + " to edit");
      return;
    }
    const bool replace = c.num("X", 0) == 1;
    for (long r = 0; r < h; ++r) {
      for (long k = 0; k < w; ++k) {
        const uint32_t src = pixel_at(*bytes, static_cast<size_t>(r * w + k));
        // The source is packed at its own width w, the frame at img.w. With img.w 10, x 2, y 3 and
        // w 4, the first pixel of the second row goes from index 4 to 4 * 10 + 2 = 42.
        uint32_t& dst = (*target)[static_cast<size_t>((y + r) * img.w + x + k)];
        // Unless X=1 asks for replacement, a fully transparent source pixel leaves the old one.
        // Any other is stored as it is, without mixing the colours.
        dst = replace || (src >> 24) == 255 ? src : (src >> 24) == 0 ? dst : src;
      }
    }
    return;
  }
  if (a == "c") {
    const long src = c.num("r", 0);
    const long dst = c.num("c", 0);
    const long w = c.num("w", 0);
    const long h = c.num("h", 0);
    const long sx = c.num("X", 0), sy = c.num("Y", 0), dx = c.num("x", 0), dy = c.num("y", 0);
    // w and h have no useful default: leaving either out gives 0 and the copy is refused.
    if (src < 1 || src > frames || dst < 1 || dst > frames || w <= 0 || h <= 0 || sx + w > img.w ||
        dx + w > img.w || sy + h > img.h || dy + h > img.h) {
      errors_.push_back("a copy outside the frames or the image");
      return;
    }
    // A copy of the source frame, not a reference: source and destination may be the same frame
    // with overlapping rectangles, and pixels already written must not be read again.
    const std::vector<uint32_t> from = img.frames[static_cast<size_t>(src - 1)];
    std::vector<uint32_t>& to = img.frames[static_cast<size_t>(dst - 1)];
    for (long r = 0; r < h; ++r) {
      for (long k = 0; k < w; ++k) {
        to[static_cast<size_t>((dy + r) * img.w + dx + k)] =
            from[static_cast<size_t>((sy + r) * img.w + sx + k)];
      }
    }
    return;
  }
  errors_.push_back("unknown action " + a);
}

}  // namespace gxgfx
