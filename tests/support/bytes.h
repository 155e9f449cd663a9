// bytes.h: printable forms of terminal bytes for test failure messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gxtest {

// Every byte in a printable, unambiguous form: ESC as \e, CR \r, LF \n, TAB \t, a
// backslash as \\, other control bytes and every byte from 0x7f up as \xNN (two lower-case
// hex digits). Printable ASCII stands as itself. "\e[1mé" gives "\\e[1m\\xc3\\xa9".
[[nodiscard]] std::string escape_bytes(std::string_view bytes);

// escape_bytes, except that each "\n" stays a line break: for text such as a log on
// standard error, read line by line.
[[nodiscard]] std::string escape_text(std::string_view bytes);

// escape_bytes of at most the last `limit` bytes, preceded by "(N earlier bytes not
// shown) " when bytes were dropped. Keeps failure messages readable for long outputs.
[[nodiscard]] std::string escape_tail(std::string_view bytes, size_t limit = 8192);

}  // namespace gxtest
