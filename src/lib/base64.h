// base64.h: base64 with the standard alphabet and "=" padding (RFC 4648, section 4), as the
// kitty graphics payloads carry it; encoding in bulk, and reading and writing single bytes of
// text already encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr char BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters of the encoding of len bytes.
[[nodiscard]] constexpr size_t base64_len(size_t len) { return (len + 2) / 3 * 4; }

namespace base64_detail {

// Two characters for each 12 bits: three bytes are two lookups.
struct pairs {
  char v[4096][2];
};
inline constexpr pairs PAIRS = [] {
  pairs p{};
  for (unsigned i = 0; i < 4096; ++i) {
    p.v[i][0] = BASE64_ALPHABET[i >> 6u];
    p.v[i][1] = BASE64_ALPHABET[i & 63u];
  }
  return p;
}();

// The value of each character; 0xff for those outside the alphabet.
struct values {
  uint8_t v[256];
};
inline constexpr values VALUES = [] {
  values t{};
  for (unsigned i = 0; i < 256; ++i) {
    t.v[i] = 0xff;
  }
  for (unsigned i = 0; i < 64; ++i) {
    t.v[static_cast<unsigned char>(BASE64_ALPHABET[i])] = static_cast<uint8_t>(i);
  }
  return t;
}();

}  // namespace base64_detail

// Encodes len bytes of src into dst, which holds base64_len(len) characters (no NUL is
// written). Returns the characters written.
inline size_t base64_encode(const uint8_t* src, size_t len, char* dst) {
  using base64_detail::PAIRS;
  char* out = dst;
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    const uint32_t w = uint32_t{src[i]} << 16u | uint32_t{src[i + 1]} << 8u | src[i + 2];
    memcpy(out, PAIRS.v[w >> 12u], 2);
    memcpy(out + 2, PAIRS.v[w & 0xfffu], 2);
    out += 4;
  }
  if (const size_t rest = len - i) {
    const uint32_t w = uint32_t{src[i]} << 16u | (rest == 2 ? uint32_t{src[i + 1]} << 8u : 0u);
    out[0] = BASE64_ALPHABET[w >> 18u];
    out[1] = BASE64_ALPHABET[(w >> 12u) & 63u];
    out[2] = rest == 2 ? BASE64_ALPHABET[(w >> 6u) & 63u] : '=';
    out[3] = '=';
    out += 4;
  }
  return static_cast<size_t>(out - dst);
}

// One to three RGBA pixels (bytes R, G, B, A each) as they are sent: 16 characters for three,
// 11 and "=" for two, 6 and "==" for one. Returns the characters written.
inline size_t base64_rgba3(const uint32_t* px, unsigned count, char* dst) {
  uint8_t bytes[12];
  memcpy(bytes, px, size_t{count} * 4);
  return base64_encode(bytes, size_t{count} * 4, dst);
}

// The value of one character of the alphabet; 0xff for any other.
[[nodiscard]] inline uint8_t base64_value(char c) {
  return base64_detail::VALUES.v[static_cast<unsigned char>(c)];
}
[[nodiscard]] inline char base64_char(unsigned v) { return BASE64_ALPHABET[v & 63u]; }

// In the encoding of three pixels (16 characters), pixel j's alpha byte (the 4th, 8th and
// 12th byte) lies in characters 4-5, 9-10 or 14-15. These read and replace it, keeping the
// bits those characters share with the neighbouring bytes.
[[nodiscard]] inline uint8_t base64_alpha_get(const char* group, unsigned j) {
  switch (j) {
    case 0:
      return static_cast<uint8_t>(base64_value(group[4]) << 2u | base64_value(group[5]) >> 4u);
    case 1:
      return static_cast<uint8_t>((base64_value(group[9]) & 15u) << 4u |
                                  base64_value(group[10]) >> 2u);
    default:
      return static_cast<uint8_t>((base64_value(group[14]) & 3u) << 6u | base64_value(group[15]));
  }
}
inline void base64_alpha_set(char* group, unsigned j, uint8_t a) {
  switch (j) {
    case 0:
      group[4] = base64_char(a >> 2u);
      group[5] = base64_char((a & 3u) << 4u | (base64_value(group[5]) & 15u));
      break;
    case 1:
      group[9] = base64_char((base64_value(group[9]) & 0x30u) | a >> 4u);
      group[10] = base64_char((a & 15u) << 2u | (base64_value(group[10]) & 3u));
      break;
    default:
      group[14] = base64_char((base64_value(group[14]) & 0x3cu) | a >> 6u);
      group[15] = base64_char(a & 63u);
      break;
  }
}
