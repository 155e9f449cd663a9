// bytes.cpp: printable forms of terminal bytes for test failure messages.
#include "bytes.h"

#include <array>

namespace gxtest {

namespace {

// Named escapes for the control bytes tests meet most; everything else is \xNN.
struct Named {
  unsigned char byte;
  const char* text;
};
constexpr std::array<Named, 5> kNamed{{
    {0x1b, "\\e"},  // ESC, the start of every escape sequence
    {'\r', "\\r"},
    {'\n', "\\n"},
    {'\t', "\\t"},
    {'\\', "\\\\"},  // doubled so that "\e" in the text always means ESC
}};

void append_escaped(std::string& out, unsigned char c) {
  for (const Named& n : kNamed) {
    if (n.byte == c) {
      out += n.text;
      return;
    }
  }
  if (c >= 0x20 && c < 0x7f) {
    out += static_cast<char>(c);
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------

std::string escape_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    append_escaped(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::string escape_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\n') {
      out += '\n';
    } else {
      append_escaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string escape_tail(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) {
    return escape_bytes(bytes);
  }
  const size_t dropped = bytes.size() - limit;
  return "(" + std::to_string(dropped) + " earlier bytes not shown) " +
         escape_bytes(bytes.substr(dropped));
}

}  // namespace gxtest
