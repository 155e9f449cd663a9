// Every key tmux's send-keys can name, and every key xdotool types into xterm and mlterm,
// as the terminal sent it (recorded on xterm 379, mlterm 3.9.0 and tmux 3.3a with the
// library's keyboard modes: modifyOtherKeys 1, cursor keys normal, and in xterm
// meta-sends-escape), decodes to exactly one event with the key and the modifiers named.
// Where the terminal itself sends something that cannot carry the name (tmux's C-[ is ESC),
// the row expects what the bytes say, with the reason.
#include <glyphane/gxkeys.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bytes.h"
#include "in.h"
#include "internal.h"
#include "logging.h"
#include "termdesc.h"
#include "tmux.h"

namespace {

using namespace std::string_view_literals;

// One row feeds both tests. The first decodes its bytes directly; the second takes rows whose name
// starts with "tmux ", has a real tmux send that key, and compares the reported event with the
// same id and modifiers. The rows are filled by position, so a new field or a changed order has to
// be followed through the whole table.
struct Recorded {
  // The terminal, one space, then the key. The part before the space decides whether the tmux test
  // uses the row, and the part after "tmux " is passed to tmux unchanged, so it must be spelled as
  // send-keys accepts it. For xterm and mlterm rows the name only labels failures.
  const char* name;  // terminal and key, as tmux or xdotool names it
  // The sv literals keep the length, which matters for keys that contain a NUL: C-Space is
  // "\000"sv, one byte long, where a plain C string would count as empty. An octal escape ends
  // after three digits, so "\0337" is ESC followed by the digit 7.
  std::string_view bytes;
  // A character code or a GXKEY constant. Ctrl with a letter expects the capital: byte 1 is 'A'
  // with ctrl, not 'a'. Shift does not change the letter in the same way: ESC [ 97;2u stays 'a'
  // with shift set. Tab and Escape are expected as their control codes, 9 and 27, while Enter and
  // Backspace have constants of their own.
  uint32_t id;
  // The order is alt, shift, ctrl, which is not the order in the names. In the usual reports the
  // modifier number is 1 plus shift 1, alt 2 and ctrl 4, so ESC [ 1;6P is 1+1+4, shift and ctrl,
  // written 0, 1, 1. Shift is expected only where the bytes tell of it: xterm's plain "!" has
  // none, but its 27;6;33 report of the same character does. Back-tab rows expect shift even when
  // the name has no S-.
  bool alt, shift, ctrl;
};

// clang-format off
const Recorded RECORDED[] = {
    {"tmux F1", "\033OP"sv, GXKEY_F01, 0, 0, 0},
    {"tmux S-F1", "\033[1;2P"sv, GXKEY_F01, 0, 1, 0},
    {"tmux C-F1", "\033[1;5P"sv, GXKEY_F01, 0, 0, 1},
    {"tmux M-F1", "\033[1;3P"sv, GXKEY_F01, 1, 0, 0},
    {"tmux C-S-F1", "\033[1;6P"sv, GXKEY_F01, 0, 1, 1},
    {"tmux M-S-F1", "\033[1;4P"sv, GXKEY_F01, 1, 1, 0},
    {"tmux C-M-F1", "\033[1;7P"sv, GXKEY_F01, 1, 0, 1},
    {"tmux F2", "\033OQ"sv, GXKEY_F02, 0, 0, 0},
    {"tmux S-F2", "\033[1;2Q"sv, GXKEY_F02, 0, 1, 0},
    {"tmux C-F2", "\033[1;5Q"sv, GXKEY_F02, 0, 0, 1},
    {"tmux M-F2", "\033[1;3Q"sv, GXKEY_F02, 1, 0, 0},
    {"tmux C-S-F2", "\033[1;6Q"sv, GXKEY_F02, 0, 1, 1},
    {"tmux M-S-F2", "\033[1;4Q"sv, GXKEY_F02, 1, 1, 0},
    {"tmux C-M-F2", "\033[1;7Q"sv, GXKEY_F02, 1, 0, 1},
    {"tmux F3", "\033OR"sv, GXKEY_F03, 0, 0, 0},
    {"tmux S-F3", "\033[1;2R"sv, GXKEY_F03, 0, 1, 0},
    {"tmux C-F3", "\033[1;5R"sv, GXKEY_F03, 0, 0, 1},
    {"tmux M-F3", "\033[1;3R"sv, GXKEY_F03, 1, 0, 0},
    {"tmux C-S-F3", "\033[1;6R"sv, GXKEY_F03, 0, 1, 1},
    {"tmux M-S-F3", "\033[1;4R"sv, GXKEY_F03, 1, 1, 0},
    {"tmux C-M-F3", "\033[1;7R"sv, GXKEY_F03, 1, 0, 1},
    {"tmux F4", "\033OS"sv, GXKEY_F04, 0, 0, 0},
    {"tmux S-F4", "\033[1;2S"sv, GXKEY_F04, 0, 1, 0},
    {"tmux C-F4", "\033[1;5S"sv, GXKEY_F04, 0, 0, 1},
    {"tmux M-F4", "\033[1;3S"sv, GXKEY_F04, 1, 0, 0},
    {"tmux C-S-F4", "\033[1;6S"sv, GXKEY_F04, 0, 1, 1},
    {"tmux M-S-F4", "\033[1;4S"sv, GXKEY_F04, 1, 1, 0},
    {"tmux C-M-F4", "\033[1;7S"sv, GXKEY_F04, 1, 0, 1},
    {"tmux F5", "\033[15~"sv, GXKEY_F05, 0, 0, 0},
    {"tmux S-F5", "\033[15;2~"sv, GXKEY_F05, 0, 1, 0},
    {"tmux C-F5", "\033[15;5~"sv, GXKEY_F05, 0, 0, 1},
    {"tmux M-F5", "\033[15;3~"sv, GXKEY_F05, 1, 0, 0},
    {"tmux C-S-F5", "\033[15;6~"sv, GXKEY_F05, 0, 1, 1},
    {"tmux M-S-F5", "\033[15;4~"sv, GXKEY_F05, 1, 1, 0},
    {"tmux C-M-F5", "\033[15;7~"sv, GXKEY_F05, 1, 0, 1},
    {"tmux F6", "\033[17~"sv, GXKEY_F06, 0, 0, 0},
    {"tmux S-F6", "\033[17;2~"sv, GXKEY_F06, 0, 1, 0},
    {"tmux C-F6", "\033[17;5~"sv, GXKEY_F06, 0, 0, 1},
    {"tmux M-F6", "\033[17;3~"sv, GXKEY_F06, 1, 0, 0},
    {"tmux C-S-F6", "\033[17;6~"sv, GXKEY_F06, 0, 1, 1},
    {"tmux M-S-F6", "\033[17;4~"sv, GXKEY_F06, 1, 1, 0},
    {"tmux C-M-F6", "\033[17;7~"sv, GXKEY_F06, 1, 0, 1},
    {"tmux F7", "\033[18~"sv, GXKEY_F07, 0, 0, 0},
    {"tmux S-F7", "\033[18;2~"sv, GXKEY_F07, 0, 1, 0},
    {"tmux C-F7", "\033[18;5~"sv, GXKEY_F07, 0, 0, 1},
    {"tmux M-F7", "\033[18;3~"sv, GXKEY_F07, 1, 0, 0},
    {"tmux C-S-F7", "\033[18;6~"sv, GXKEY_F07, 0, 1, 1},
    {"tmux M-S-F7", "\033[18;4~"sv, GXKEY_F07, 1, 1, 0},
    {"tmux C-M-F7", "\033[18;7~"sv, GXKEY_F07, 1, 0, 1},
    {"tmux F8", "\033[19~"sv, GXKEY_F08, 0, 0, 0},
    {"tmux S-F8", "\033[19;2~"sv, GXKEY_F08, 0, 1, 0},
    {"tmux C-F8", "\033[19;5~"sv, GXKEY_F08, 0, 0, 1},
    {"tmux M-F8", "\033[19;3~"sv, GXKEY_F08, 1, 0, 0},
    {"tmux C-S-F8", "\033[19;6~"sv, GXKEY_F08, 0, 1, 1},
    {"tmux M-S-F8", "\033[19;4~"sv, GXKEY_F08, 1, 1, 0},
    {"tmux C-M-F8", "\033[19;7~"sv, GXKEY_F08, 1, 0, 1},
    {"tmux F9", "\033[20~"sv, GXKEY_F09, 0, 0, 0},
    {"tmux S-F9", "\033[20;2~"sv, GXKEY_F09, 0, 1, 0},
    {"tmux C-F9", "\033[20;5~"sv, GXKEY_F09, 0, 0, 1},
    {"tmux M-F9", "\033[20;3~"sv, GXKEY_F09, 1, 0, 0},
    {"tmux C-S-F9", "\033[20;6~"sv, GXKEY_F09, 0, 1, 1},
    {"tmux M-S-F9", "\033[20;4~"sv, GXKEY_F09, 1, 1, 0},
    {"tmux C-M-F9", "\033[20;7~"sv, GXKEY_F09, 1, 0, 1},
    {"tmux F10", "\033[21~"sv, GXKEY_F10, 0, 0, 0},
    {"tmux S-F10", "\033[21;2~"sv, GXKEY_F10, 0, 1, 0},
    {"tmux C-F10", "\033[21;5~"sv, GXKEY_F10, 0, 0, 1},
    {"tmux M-F10", "\033[21;3~"sv, GXKEY_F10, 1, 0, 0},
    {"tmux C-S-F10", "\033[21;6~"sv, GXKEY_F10, 0, 1, 1},
    {"tmux M-S-F10", "\033[21;4~"sv, GXKEY_F10, 1, 1, 0},
    {"tmux C-M-F10", "\033[21;7~"sv, GXKEY_F10, 1, 0, 1},
    {"tmux F11", "\033[23~"sv, GXKEY_F11, 0, 0, 0},
    {"tmux S-F11", "\033[23;2~"sv, GXKEY_F11, 0, 1, 0},
    {"tmux C-F11", "\033[23;5~"sv, GXKEY_F11, 0, 0, 1},
    {"tmux M-F11", "\033[23;3~"sv, GXKEY_F11, 1, 0, 0},
    {"tmux C-S-F11", "\033[23;6~"sv, GXKEY_F11, 0, 1, 1},
    {"tmux M-S-F11", "\033[23;4~"sv, GXKEY_F11, 1, 1, 0},
    {"tmux C-M-F11", "\033[23;7~"sv, GXKEY_F11, 1, 0, 1},
    {"tmux F12", "\033[24~"sv, GXKEY_F12, 0, 0, 0},
    {"tmux S-F12", "\033[24;2~"sv, GXKEY_F12, 0, 1, 0},
    {"tmux C-F12", "\033[24;5~"sv, GXKEY_F12, 0, 0, 1},
    {"tmux M-F12", "\033[24;3~"sv, GXKEY_F12, 1, 0, 0},
    {"tmux C-S-F12", "\033[24;6~"sv, GXKEY_F12, 0, 1, 1},
    {"tmux M-S-F12", "\033[24;4~"sv, GXKEY_F12, 1, 1, 0},
    {"tmux C-M-F12", "\033[24;7~"sv, GXKEY_F12, 1, 0, 1},
    {"tmux IC", "\033[2~"sv, GXKEY_INS, 0, 0, 0},
    {"tmux S-IC", "\033[2;2~"sv, GXKEY_INS, 0, 1, 0},
    {"tmux C-IC", "\033[2;5~"sv, GXKEY_INS, 0, 0, 1},
    {"tmux M-IC", "\033[2;3~"sv, GXKEY_INS, 1, 0, 0},
    {"tmux C-S-IC", "\033[2;6~"sv, GXKEY_INS, 0, 1, 1},
    {"tmux M-S-IC", "\033[2;4~"sv, GXKEY_INS, 1, 1, 0},
    {"tmux C-M-IC", "\033[2;7~"sv, GXKEY_INS, 1, 0, 1},
    {"tmux DC", "\033[3~"sv, GXKEY_DEL, 0, 0, 0},
    {"tmux S-DC", "\033[3;2~"sv, GXKEY_DEL, 0, 1, 0},
    {"tmux C-DC", "\033[3;5~"sv, GXKEY_DEL, 0, 0, 1},
    {"tmux M-DC", "\033[3;3~"sv, GXKEY_DEL, 1, 0, 0},
    {"tmux C-S-DC", "\033[3;6~"sv, GXKEY_DEL, 0, 1, 1},
    {"tmux M-S-DC", "\033[3;4~"sv, GXKEY_DEL, 1, 1, 0},
    {"tmux C-M-DC", "\033[3;7~"sv, GXKEY_DEL, 1, 0, 1},
    {"tmux Home", "\033[1~"sv, GXKEY_HOME, 0, 0, 0},
    {"tmux S-Home", "\033[1;2H"sv, GXKEY_HOME, 0, 1, 0},
    {"tmux C-Home", "\033[1;5H"sv, GXKEY_HOME, 0, 0, 1},
    {"tmux M-Home", "\033[1;3H"sv, GXKEY_HOME, 1, 0, 0},
    {"tmux C-S-Home", "\033[1;6H"sv, GXKEY_HOME, 0, 1, 1},
    {"tmux M-S-Home", "\033[1;4H"sv, GXKEY_HOME, 1, 1, 0},
    {"tmux C-M-Home", "\033[1;7H"sv, GXKEY_HOME, 1, 0, 1},
    {"tmux End", "\033[4~"sv, GXKEY_END, 0, 0, 0},
    {"tmux S-End", "\033[1;2F"sv, GXKEY_END, 0, 1, 0},
    {"tmux C-End", "\033[1;5F"sv, GXKEY_END, 0, 0, 1},
    {"tmux M-End", "\033[1;3F"sv, GXKEY_END, 1, 0, 0},
    {"tmux C-S-End", "\033[1;6F"sv, GXKEY_END, 0, 1, 1},
    {"tmux M-S-End", "\033[1;4F"sv, GXKEY_END, 1, 1, 0},
    {"tmux C-M-End", "\033[1;7F"sv, GXKEY_END, 1, 0, 1},
    {"tmux NPage", "\033[6~"sv, GXKEY_PGDOWN, 0, 0, 0},
    {"tmux S-NPage", "\033[6;2~"sv, GXKEY_PGDOWN, 0, 1, 0},
    {"tmux C-NPage", "\033[6;5~"sv, GXKEY_PGDOWN, 0, 0, 1},
    {"tmux M-NPage", "\033[6;3~"sv, GXKEY_PGDOWN, 1, 0, 0},
    {"tmux C-S-NPage", "\033[6;6~"sv, GXKEY_PGDOWN, 0, 1, 1},
    {"tmux M-S-NPage", "\033[6;4~"sv, GXKEY_PGDOWN, 1, 1, 0},
    {"tmux C-M-NPage", "\033[6;7~"sv, GXKEY_PGDOWN, 1, 0, 1},
    {"tmux PPage", "\033[5~"sv, GXKEY_PGUP, 0, 0, 0},
    {"tmux S-PPage", "\033[5;2~"sv, GXKEY_PGUP, 0, 1, 0},
    {"tmux C-PPage", "\033[5;5~"sv, GXKEY_PGUP, 0, 0, 1},
    {"tmux M-PPage", "\033[5;3~"sv, GXKEY_PGUP, 1, 0, 0},
    {"tmux C-S-PPage", "\033[5;6~"sv, GXKEY_PGUP, 0, 1, 1},
    {"tmux M-S-PPage", "\033[5;4~"sv, GXKEY_PGUP, 1, 1, 0},
    {"tmux C-M-PPage", "\033[5;7~"sv, GXKEY_PGUP, 1, 0, 1},
    {"tmux Tab", "\011"sv, '\t', 0, 0, 0},
    {"tmux S-Tab", "\033[9;2u"sv, '\t', 0, 1, 0},
    {"tmux C-Tab", "\033[9;5u"sv, '\t', 0, 0, 1},
    {"tmux M-Tab", "\033\011"sv, '\t', 1, 0, 0},
    {"tmux C-S-Tab", "\033[9;6u"sv, '\t', 0, 1, 1},
    {"tmux M-S-Tab", "\033[9;4u"sv, '\t', 1, 1, 0},
    {"tmux C-M-Tab", "\033[9;7u"sv, '\t', 1, 0, 1},
    {"tmux BTab", "\033[Z"sv, '\t', 0, 1, 0},
    {"tmux S-BTab", "\033[1106343;2u"sv, '\t', 0, 1, 0},
    {"tmux C-BTab", "\033[1106343;5u"sv, '\t', 0, 1, 1},
    {"tmux M-BTab", "\033\033[Z"sv, '\t', 1, 1, 0},
    {"tmux C-S-BTab", "\033[1106343;6u"sv, '\t', 0, 1, 1},
    {"tmux M-S-BTab", "\033[1106343;4u"sv, '\t', 1, 1, 0},
    {"tmux C-M-BTab", "\033[1106343;7u"sv, '\t', 1, 1, 1},
    {"tmux Space", " "sv, ' ', 0, 0, 0},
    {"tmux S-Space", "\033[32;2u"sv, ' ', 0, 1, 0},
    {"tmux C-Space", "\000"sv, ' ', 0, 0, 1},
    {"tmux M-Space", "\033 "sv, ' ', 1, 0, 0},
    {"tmux C-S-Space", "\033[64;6u"sv, '@', 0, 1, 1},  // tmux sends C-S-@
    {"tmux M-S-Space", "\033[32;4u"sv, ' ', 1, 1, 0},
    {"tmux C-M-Space", "\033\000"sv, ' ', 1, 0, 1},
    {"tmux BSpace", "\177"sv, GXKEY_BACKSPACE, 0, 0, 0},
    {"tmux S-BSpace", "\033[127;2u"sv, GXKEY_BACKSPACE, 0, 1, 0},
    {"tmux C-BSpace", "\033[127;5u"sv, GXKEY_BACKSPACE, 0, 0, 1},
    {"tmux M-BSpace", "\033\177"sv, GXKEY_BACKSPACE, 1, 0, 0},
    {"tmux C-S-BSpace", "\033[127;6u"sv, GXKEY_BACKSPACE, 0, 1, 1},
    {"tmux M-S-BSpace", "\033[127;4u"sv, GXKEY_BACKSPACE, 1, 1, 0},
    {"tmux C-M-BSpace", "\033[127;7u"sv, GXKEY_BACKSPACE, 1, 0, 1},
    {"tmux Enter", "\015"sv, GXKEY_ENTER, 0, 0, 0},
    {"tmux S-Enter", "\033[13;2u"sv, GXKEY_ENTER, 0, 1, 0},
    {"tmux C-Enter", "\033[13;5u"sv, GXKEY_ENTER, 0, 0, 1},
    {"tmux M-Enter", "\033\015"sv, GXKEY_ENTER, 1, 0, 0},
    {"tmux C-S-Enter", "\033[13;6u"sv, GXKEY_ENTER, 0, 1, 1},
    {"tmux M-S-Enter", "\033[13;4u"sv, GXKEY_ENTER, 1, 1, 0},
    {"tmux C-M-Enter", "\033[13;7u"sv, GXKEY_ENTER, 1, 0, 1},
    {"tmux Escape", "\033"sv, 27, 0, 0, 0},
    {"tmux S-Escape", "\033[27;2u"sv, 27, 0, 1, 0},
    {"tmux C-Escape", "\033[27;5u"sv, 27, 0, 0, 1},
    {"tmux M-Escape", "\033\033"sv, 27, 1, 0, 0},
    {"tmux C-S-Escape", "\033[27;6u"sv, 27, 0, 1, 1},
    {"tmux M-S-Escape", "\033[27;4u"sv, 27, 1, 1, 0},
    {"tmux C-M-Escape", "\033[27;7u"sv, 27, 1, 0, 1},
    {"tmux Up", "\033[A"sv, GXKEY_UP, 0, 0, 0},
    {"tmux S-Up", "\033[1;2A"sv, GXKEY_UP, 0, 1, 0},
    {"tmux C-Up", "\033[1;5A"sv, GXKEY_UP, 0, 0, 1},
    {"tmux M-Up", "\033[1;3A"sv, GXKEY_UP, 1, 0, 0},
    {"tmux C-S-Up", "\033[1;6A"sv, GXKEY_UP, 0, 1, 1},
    {"tmux M-S-Up", "\033[1;4A"sv, GXKEY_UP, 1, 1, 0},
    {"tmux C-M-Up", "\033[1;7A"sv, GXKEY_UP, 1, 0, 1},
    {"tmux Down", "\033[B"sv, GXKEY_DOWN, 0, 0, 0},
    {"tmux S-Down", "\033[1;2B"sv, GXKEY_DOWN, 0, 1, 0},
    {"tmux C-Down", "\033[1;5B"sv, GXKEY_DOWN, 0, 0, 1},
    {"tmux M-Down", "\033[1;3B"sv, GXKEY_DOWN, 1, 0, 0},
    {"tmux C-S-Down", "\033[1;6B"sv, GXKEY_DOWN, 0, 1, 1},
    {"tmux M-S-Down", "\033[1;4B"sv, GXKEY_DOWN, 1, 1, 0},
    {"tmux C-M-Down", "\033[1;7B"sv, GXKEY_DOWN, 1, 0, 1},
    {"tmux Left", "\033[D"sv, GXKEY_LEFT, 0, 0, 0},
    {"tmux S-Left", "\033[1;2D"sv, GXKEY_LEFT, 0, 1, 0},
    {"tmux C-Left", "\033[1;5D"sv, GXKEY_LEFT, 0, 0, 1},
    {"tmux M-Left", "\033[1;3D"sv, GXKEY_LEFT, 1, 0, 0},
    {"tmux C-S-Left", "\033[1;6D"sv, GXKEY_LEFT, 0, 1, 1},
    {"tmux M-S-Left", "\033[1;4D"sv, GXKEY_LEFT, 1, 1, 0},
    {"tmux C-M-Left", "\033[1;7D"sv, GXKEY_LEFT, 1, 0, 1},
    {"tmux Right", "\033[C"sv, GXKEY_RIGHT, 0, 0, 0},
    {"tmux S-Right", "\033[1;2C"sv, GXKEY_RIGHT, 0, 1, 0},
    {"tmux C-Right", "\033[1;5C"sv, GXKEY_RIGHT, 0, 0, 1},
    {"tmux M-Right", "\033[1;3C"sv, GXKEY_RIGHT, 1, 0, 0},
    {"tmux C-S-Right", "\033[1;6C"sv, GXKEY_RIGHT, 0, 1, 1},
    {"tmux M-S-Right", "\033[1;4C"sv, GXKEY_RIGHT, 1, 1, 0},
    {"tmux C-M-Right", "\033[1;7C"sv, GXKEY_RIGHT, 1, 0, 1},
    {"tmux KP/", "/"sv, '/', 0, 0, 0},
    {"tmux S-KP/", "\033[1106348;2u"sv, '/', 0, 1, 0},
    {"tmux C-KP/", "\033[1106348;5u"sv, '/', 0, 0, 1},
    {"tmux M-KP/", "\033/"sv, '/', 1, 0, 0},
    {"tmux C-S-KP/", "\033[1106348;6u"sv, '/', 0, 1, 1},
    {"tmux M-S-KP/", "\033[1106348;4u"sv, '/', 1, 1, 0},
    {"tmux C-M-KP/", "\033[1106348;7u"sv, '/', 1, 0, 1},
    {"tmux KP*", "*"sv, '*', 0, 0, 0},
    {"tmux S-KP*", "\033[1106349;2u"sv, '*', 0, 1, 0},
    {"tmux C-KP*", "\033[1106349;5u"sv, '*', 0, 0, 1},
    {"tmux M-KP*", "\033*"sv, '*', 1, 0, 0},
    {"tmux C-S-KP*", "\033[1106349;6u"sv, '*', 0, 1, 1},
    {"tmux M-S-KP*", "\033[1106349;4u"sv, '*', 1, 1, 0},
    {"tmux C-M-KP*", "\033[1106349;7u"sv, '*', 1, 0, 1},
    {"tmux KP-", "-"sv, '-', 0, 0, 0},
    {"tmux S-KP-", "\033[1106350;2u"sv, '-', 0, 1, 0},
    {"tmux C-KP-", "\033[1106350;5u"sv, '-', 0, 0, 1},
    {"tmux M-KP-", "\033-"sv, '-', 1, 0, 0},
    {"tmux C-S-KP-", "\033[1106350;6u"sv, '-', 0, 1, 1},
    {"tmux M-S-KP-", "\033[1106350;4u"sv, '-', 1, 1, 0},
    {"tmux C-M-KP-", "\033[1106350;7u"sv, '-', 1, 0, 1},
    {"tmux KP7", "7"sv, '7', 0, 0, 0},
    {"tmux S-KP7", "\033[1106351;2u"sv, '7', 0, 1, 0},
    {"tmux C-KP7", "\033[1106351;5u"sv, '7', 0, 0, 1},
    {"tmux M-KP7", "\0337"sv, '7', 1, 0, 0},
    {"tmux C-S-KP7", "\033[1106351;6u"sv, '7', 0, 1, 1},
    {"tmux M-S-KP7", "\033[1106351;4u"sv, '7', 1, 1, 0},
    {"tmux C-M-KP7", "\033[1106351;7u"sv, '7', 1, 0, 1},
    {"tmux KP8", "8"sv, '8', 0, 0, 0},
    {"tmux S-KP8", "\033[1106352;2u"sv, '8', 0, 1, 0},
    {"tmux C-KP8", "\033[1106352;5u"sv, '8', 0, 0, 1},
    {"tmux M-KP8", "\0338"sv, '8', 1, 0, 0},
    {"tmux C-S-KP8", "\033[1106352;6u"sv, '8', 0, 1, 1},
    {"tmux M-S-KP8", "\033[1106352;4u"sv, '8', 1, 1, 0},
    {"tmux C-M-KP8", "\033[1106352;7u"sv, '8', 1, 0, 1},
    {"tmux KP9", "9"sv, '9', 0, 0, 0},
    {"tmux S-KP9", "\033[1106353;2u"sv, '9', 0, 1, 0},
    {"tmux C-KP9", "\033[1106353;5u"sv, '9', 0, 0, 1},
    {"tmux M-KP9", "\0339"sv, '9', 1, 0, 0},
    {"tmux C-S-KP9", "\033[1106353;6u"sv, '9', 0, 1, 1},
    {"tmux M-S-KP9", "\033[1106353;4u"sv, '9', 1, 1, 0},
    {"tmux C-M-KP9", "\033[1106353;7u"sv, '9', 1, 0, 1},
    {"tmux KP+", "+"sv, '+', 0, 0, 0},
    {"tmux S-KP+", "\033[1106354;2u"sv, '+', 0, 1, 0},
    {"tmux C-KP+", "\033[1106354;5u"sv, '+', 0, 0, 1},
    {"tmux M-KP+", "\033+"sv, '+', 1, 0, 0},
    {"tmux C-S-KP+", "\033[1106354;6u"sv, '+', 0, 1, 1},
    {"tmux M-S-KP+", "\033[1106354;4u"sv, '+', 1, 1, 0},
    {"tmux C-M-KP+", "\033[1106354;7u"sv, '+', 1, 0, 1},
    {"tmux KP4", "4"sv, '4', 0, 0, 0},
    {"tmux S-KP4", "\033[1106355;2u"sv, '4', 0, 1, 0},
    {"tmux C-KP4", "\033[1106355;5u"sv, '4', 0, 0, 1},
    {"tmux M-KP4", "\0334"sv, '4', 1, 0, 0},
    {"tmux C-S-KP4", "\033[1106355;6u"sv, '4', 0, 1, 1},
    {"tmux M-S-KP4", "\033[1106355;4u"sv, '4', 1, 1, 0},
    {"tmux C-M-KP4", "\033[1106355;7u"sv, '4', 1, 0, 1},
    {"tmux KP5", "5"sv, '5', 0, 0, 0},
    {"tmux S-KP5", "\033[1106356;2u"sv, '5', 0, 1, 0},
    {"tmux C-KP5", "\033[1106356;5u"sv, '5', 0, 0, 1},
    {"tmux M-KP5", "\0335"sv, '5', 1, 0, 0},
    {"tmux C-S-KP5", "\033[1106356;6u"sv, '5', 0, 1, 1},
    {"tmux M-S-KP5", "\033[1106356;4u"sv, '5', 1, 1, 0},
    {"tmux C-M-KP5", "\033[1106356;7u"sv, '5', 1, 0, 1},
    {"tmux KP6", "6"sv, '6', 0, 0, 0},
    {"tmux S-KP6", "\033[1106357;2u"sv, '6', 0, 1, 0},
    {"tmux C-KP6", "\033[1106357;5u"sv, '6', 0, 0, 1},
    {"tmux M-KP6", "\0336"sv, '6', 1, 0, 0},
    {"tmux C-S-KP6", "\033[1106357;6u"sv, '6', 0, 1, 1},
    {"tmux M-S-KP6", "\033[1106357;4u"sv, '6', 1, 1, 0},
    {"tmux C-M-KP6", "\033[1106357;7u"sv, '6', 1, 0, 1},
    {"tmux KP1", "1"sv, '1', 0, 0, 0},
    {"tmux S-KP1", "\033[1106358;2u"sv, '1', 0, 1, 0},
    {"tmux C-KP1", "\033[1106358;5u"sv, '1', 0, 0, 1},
    {"tmux M-KP1", "\0331"sv, '1', 1, 0, 0},
    {"tmux C-S-KP1", "\033[1106358;6u"sv, '1', 0, 1, 1},
    {"tmux M-S-KP1", "\033[1106358;4u"sv, '1', 1, 1, 0},
    {"tmux C-M-KP1", "\033[1106358;7u"sv, '1', 1, 0, 1},
    {"tmux KP2", "2"sv, '2', 0, 0, 0},
    {"tmux S-KP2", "\033[1106359;2u"sv, '2', 0, 1, 0},
    {"tmux C-KP2", "\033[1106359;5u"sv, '2', 0, 0, 1},
    {"tmux M-KP2", "\0332"sv, '2', 1, 0, 0},
    {"tmux C-S-KP2", "\033[1106359;6u"sv, '2', 0, 1, 1},
    {"tmux M-S-KP2", "\033[1106359;4u"sv, '2', 1, 1, 0},
    {"tmux C-M-KP2", "\033[1106359;7u"sv, '2', 1, 0, 1},
    {"tmux KP3", "3"sv, '3', 0, 0, 0},
    {"tmux S-KP3", "\033[1106360;2u"sv, '3', 0, 1, 0},
    {"tmux C-KP3", "\033[1106360;5u"sv, '3', 0, 0, 1},
    {"tmux M-KP3", "\0333"sv, '3', 1, 0, 0},
    {"tmux C-S-KP3", "\033[1106360;6u"sv, '3', 0, 1, 1},
    {"tmux M-S-KP3", "\033[1106360;4u"sv, '3', 1, 1, 0},
    {"tmux C-M-KP3", "\033[1106360;7u"sv, '3', 1, 0, 1},
    {"tmux KPEnter", "\012"sv, GXKEY_ENTER, 0, 0, 0},
    {"tmux S-KPEnter", "\033[1106361;2u"sv, GXKEY_ENTER, 0, 1, 0},
    {"tmux C-KPEnter", "\033[1106361;5u"sv, GXKEY_ENTER, 0, 0, 1},
    {"tmux M-KPEnter", "\033\012"sv, GXKEY_ENTER, 1, 0, 0},
    {"tmux C-S-KPEnter", "\033[1106361;6u"sv, GXKEY_ENTER, 0, 1, 1},
    {"tmux M-S-KPEnter", "\033[1106361;4u"sv, GXKEY_ENTER, 1, 1, 0},
    {"tmux C-M-KPEnter", "\033[1106361;7u"sv, GXKEY_ENTER, 1, 0, 1},
    {"tmux KP0", "0"sv, '0', 0, 0, 0},
    {"tmux S-KP0", "\033[1106362;2u"sv, '0', 0, 1, 0},
    {"tmux C-KP0", "\033[1106362;5u"sv, '0', 0, 0, 1},
    {"tmux M-KP0", "\0330"sv, '0', 1, 0, 0},
    {"tmux C-S-KP0", "\033[1106362;6u"sv, '0', 0, 1, 1},
    {"tmux M-S-KP0", "\033[1106362;4u"sv, '0', 1, 1, 0},
    {"tmux C-M-KP0", "\033[1106362;7u"sv, '0', 1, 0, 1},
    {"tmux KP.", "."sv, '.', 0, 0, 0},
    {"tmux S-KP.", "\033[1106363;2u"sv, '.', 0, 1, 0},
    {"tmux C-KP.", "\033[1106363;5u"sv, '.', 0, 0, 1},
    {"tmux M-KP.", "\033."sv, '.', 1, 0, 0},
    {"tmux C-S-KP.", "\033[1106363;6u"sv, '.', 0, 1, 1},
    {"tmux M-S-KP.", "\033[1106363;4u"sv, '.', 1, 1, 0},
    {"tmux C-M-KP.", "\033[1106363;7u"sv, '.', 1, 0, 1},
    {"tmux a", "a"sv, 'a', 0, 0, 0},
    {"tmux S-a", "\033[97;2u"sv, 'a', 0, 1, 0},
    {"tmux C-a", "\001"sv, 'A', 0, 0, 1},
    {"tmux M-a", "\033a"sv, 'a', 1, 0, 0},
    {"tmux C-S-a", "\033[65;6u"sv, 'A', 0, 1, 1},
    {"tmux M-S-a", "\033[97;4u"sv, 'a', 1, 1, 0},
    {"tmux C-M-a", "\033\001"sv, 'A', 1, 0, 1},
    {"tmux z", "z"sv, 'z', 0, 0, 0},
    {"tmux S-z", "\033[122;2u"sv, 'z', 0, 1, 0},
    {"tmux C-z", "\032"sv, 'Z', 0, 0, 1},
    {"tmux M-z", "\033z"sv, 'z', 1, 0, 0},
    {"tmux C-S-z", "\033[90;6u"sv, 'Z', 0, 1, 1},
    {"tmux M-S-z", "\033[122;4u"sv, 'z', 1, 1, 0},
    {"tmux C-M-z", "\033\032"sv, 'Z', 1, 0, 1},
    {"tmux A", "A"sv, 'A', 0, 0, 0},
    {"tmux S-A", "\033[65;2u"sv, 'A', 0, 1, 0},
    {"tmux M-A", "\033A"sv, 'A', 1, 0, 0},
    {"tmux M-S-A", "\033[65;4u"sv, 'A', 1, 1, 0},
    {"tmux Z", "Z"sv, 'Z', 0, 0, 0},
    {"tmux S-Z", "\033[90;2u"sv, 'Z', 0, 1, 0},
    {"tmux M-Z", "\033Z"sv, 'Z', 1, 0, 0},
    {"tmux M-S-Z", "\033[90;4u"sv, 'Z', 1, 1, 0},
    {"tmux S-1", "\033[49;2u"sv, '1', 0, 1, 0},
    {"tmux C-1", "\033[49;5u"sv, '1', 0, 0, 1},
    {"tmux C-S-1", "\033[49;6u"sv, '1', 0, 1, 1},
    {"tmux M-S-1", "\033[49;4u"sv, '1', 1, 1, 0},
    {"tmux C-M-1", "\033[49;7u"sv, '1', 1, 0, 1},
    {"tmux [", "["sv, '[', 0, 0, 0},
    {"tmux S-[", "\033[91;2u"sv, '[', 0, 1, 0},
    {"tmux M-[", "\033["sv, '[', 1, 0, 0},
    {"tmux M-S-[", "\033[91;4u"sv, '[', 1, 1, 0},
    {"tmux ]", "]"sv, ']', 0, 0, 0},
    {"tmux S-]", "\033[93;2u"sv, ']', 0, 1, 0},
    {"tmux C-]", "\035"sv, ']', 0, 0, 1},
    {"tmux M-]", "\033]"sv, ']', 1, 0, 0},
    {"tmux C-S-]", "\033[93;6u"sv, ']', 0, 1, 1},
    {"tmux M-S-]", "\033[93;4u"sv, ']', 1, 1, 0},
    {"tmux C-M-]", "\033\035"sv, ']', 1, 0, 1},
    {"tmux \\", "\\"sv, '\\', 0, 0, 0},
    {"tmux S-\\", "\033[92;2u"sv, '\\', 0, 1, 0},
    {"tmux C-\\", "\034"sv, '\\', 0, 0, 1},
    {"tmux M-\\", "\033\\"sv, '\\', 1, 0, 0},
    {"tmux C-S-\\", "\033[92;6u"sv, '\\', 0, 1, 1},
    {"tmux M-S-\\", "\033[92;4u"sv, '\\', 1, 1, 0},
    {"tmux C-M-\\", "\033\034"sv, '\\', 1, 0, 1},
    {"tmux S-/", "\033[47;2u"sv, '/', 0, 1, 0},
    {"tmux C-/", "\033[47;5u"sv, '/', 0, 0, 1},
    {"tmux C-S-/", "\033[47;6u"sv, '/', 0, 1, 1},
    {"tmux M-S-/", "\033[47;4u"sv, '/', 1, 1, 0},
    {"tmux C-M-/", "\033[47;7u"sv, '/', 1, 0, 1},
    {"tmux @", "@"sv, '@', 0, 0, 0},
    {"tmux S-@", "\033[64;2u"sv, '@', 0, 1, 0},
    {"tmux M-@", "\033@"sv, '@', 1, 0, 0},
    {"tmux M-S-@", "\033[64;4u"sv, '@', 1, 1, 0},
    {"tmux ^", "^"sv, '^', 0, 0, 0},
    {"tmux S-^", "\033[94;2u"sv, '^', 0, 1, 0},
    {"tmux C-^", "\036"sv, '^', 0, 0, 1},
    {"tmux M-^", "\033^"sv, '^', 1, 0, 0},
    {"tmux C-S-^", "\033[94;6u"sv, '^', 0, 1, 1},
    {"tmux M-S-^", "\033[94;4u"sv, '^', 1, 1, 0},
    {"tmux C-M-^", "\033\036"sv, '^', 1, 0, 1},
    {"tmux _", "_"sv, '_', 0, 0, 0},
    {"tmux S-_", "\033[95;2u"sv, '_', 0, 1, 0},
    {"tmux C-_", "\037"sv, '_', 0, 0, 1},
    {"tmux M-_", "\033_"sv, '_', 1, 0, 0},
    {"tmux C-S-_", "\033[95;6u"sv, '_', 0, 1, 1},
    {"tmux M-S-_", "\033[95;4u"sv, '_', 1, 1, 0},
    {"tmux C-M-_", "\033\037"sv, '_', 1, 0, 1},
    {"tmux ?", "?"sv, '?', 0, 0, 0},
    {"tmux S-?", "\033[63;2u"sv, '?', 0, 1, 0},
    {"tmux M-?", "\033?"sv, '?', 1, 0, 0},
    {"tmux M-S-?", "\033[63;4u"sv, '?', 1, 1, 0},
    {"tmux ~", "~"sv, '~', 0, 0, 0},
    {"tmux S-~", "\033[126;2u"sv, '~', 0, 1, 0},
    {"tmux M-~", "\033~"sv, '~', 1, 0, 0},
    {"tmux M-S-~", "\033[126;4u"sv, '~', 1, 1, 0},
    {"xterm shift+F1", "\033[2P"sv, GXKEY_F01, 0, 1, 0},
    {"xterm ctrl+F1", "\033[5P"sv, GXKEY_F01, 0, 0, 1},
    {"xterm alt+F1", "\033[3P"sv, GXKEY_F01, 1, 0, 0},
    {"xterm ctrl+shift+F1", "\033[6P"sv, GXKEY_F01, 0, 1, 1},
    {"xterm alt+shift+F1", "\033[4P"sv, GXKEY_F01, 1, 1, 0},
    {"xterm shift+F2", "\033[2Q"sv, GXKEY_F02, 0, 1, 0},
    {"xterm ctrl+F2", "\033[5Q"sv, GXKEY_F02, 0, 0, 1},
    {"xterm alt+F2", "\033[3Q"sv, GXKEY_F02, 1, 0, 0},
    {"xterm ctrl+shift+F2", "\033[6Q"sv, GXKEY_F02, 0, 1, 1},
    {"xterm alt+shift+F2", "\033[4Q"sv, GXKEY_F02, 1, 1, 0},
    {"xterm shift+F3", "\033[2R"sv, GXKEY_F03, 0, 1, 0},
    {"xterm ctrl+F3", "\033[5R"sv, GXKEY_F03, 0, 0, 1},
    {"xterm alt+F3", "\033[3R"sv, GXKEY_F03, 1, 0, 0},
    {"xterm ctrl+shift+F3", "\033[6R"sv, GXKEY_F03, 0, 1, 1},
    {"xterm alt+shift+F3", "\033[4R"sv, GXKEY_F03, 1, 1, 0},
    {"xterm shift+F4", "\033[2S"sv, GXKEY_F04, 0, 1, 0},
    {"xterm ctrl+F4", "\033[5S"sv, GXKEY_F04, 0, 0, 1},
    {"xterm alt+F4", "\033[3S"sv, GXKEY_F04, 1, 0, 0},
    {"xterm ctrl+shift+F4", "\033[6S"sv, GXKEY_F04, 0, 1, 1},
    {"xterm alt+shift+F4", "\033[4S"sv, GXKEY_F04, 1, 1, 0},
    {"xterm Home", "\033[H"sv, GXKEY_HOME, 0, 0, 0},
    {"xterm End", "\033[F"sv, GXKEY_END, 0, 0, 0},
    {"xterm ctrl+Tab", "\033[27;5;9~"sv, '\t', 0, 0, 1},
    {"xterm ctrl+BackSpace", "\010"sv, GXKEY_BACKSPACE, 0, 0, 0},  // BS, as Ctrl+H
    {"xterm ctrl+alt+BackSpace", "\033\010"sv, GXKEY_BACKSPACE, 1, 0, 0},  // ESC BS, as Alt+Ctrl+H
    {"xterm shift+Return", "\033[27;2;13~"sv, GXKEY_ENTER, 0, 1, 0},
    {"xterm ctrl+Return", "\033[27;5;13~"sv, GXKEY_ENTER, 0, 0, 1},
    {"xterm ctrl+shift+Return", "\033[27;6;13~"sv, GXKEY_ENTER, 0, 1, 1},
    {"xterm alt+shift+Escape", "\033[27;2;27~"sv, 27, 0, 1, 0},  // xterm's report drops Alt
    {"xterm ctrl+alt+Escape", "\033[27;5;27~"sv, 27, 0, 0, 1},  // xterm's report drops Alt
    {"xterm shift+KP_5", "\033[1;2E"sv, GXKEY_BEGIN, 0, 1, 0},
    {"xterm ctrl+shift+KP_5", "\033[1;6E"sv, GXKEY_BEGIN, 0, 1, 1},
    {"xterm alt+shift+KP_5", "\033[1;4E"sv, GXKEY_BEGIN, 1, 1, 0},
    {"xterm shift+1", "!"sv, '!', 0, 0, 0},
    {"xterm ctrl+1", "\033[27;5;49~"sv, '1', 0, 0, 1},
    {"xterm ctrl+shift+1", "\033[27;6;33~"sv, '!', 0, 1, 1},
    {"xterm alt+shift+1", "\033!"sv, '!', 1, 0, 0},
    {"xterm shift+bracketleft", "{"sv, '{', 0, 0, 0},
    {"xterm alt+shift+bracketleft", "\033{"sv, '{', 1, 0, 0},
    {"xterm shift+backslash", "|"sv, '|', 0, 0, 0},
    {"xterm alt+shift+backslash", "\033|"sv, '|', 1, 0, 0},
    {"xterm ctrl+shift+slash", "\033[27;6;63~"sv, '?', 0, 1, 1},
    {"xterm grave", "`"sv, '`', 0, 0, 0},
    {"xterm alt+grave", "\033`"sv, '`', 1, 0, 0},
    {"xterm ctrl+minus", "\033[27;5;45~"sv, '-', 0, 0, 1},
    {"xterm equal", "="sv, '=', 0, 0, 0},
    {"xterm ctrl+equal", "\033[27;5;61~"sv, '=', 0, 0, 1},
    {"xterm alt+equal", "\033="sv, '=', 1, 0, 0},
    {"xterm ctrl+shift+equal", "\033[27;6;43~"sv, '+', 0, 1, 1},
    {"xterm comma", ","sv, ',', 0, 0, 0},
    {"xterm shift+comma", "<"sv, '<', 0, 0, 0},
    {"xterm ctrl+comma", "\033[27;5;44~"sv, ',', 0, 0, 1},
    {"xterm alt+comma", "\033,"sv, ',', 1, 0, 0},
    {"xterm ctrl+shift+comma", "\033[27;6;60~"sv, '<', 0, 1, 1},
    {"xterm alt+shift+comma", "\033<"sv, '<', 1, 0, 0},
    {"xterm shift+period", ">"sv, '>', 0, 0, 0},
    {"xterm ctrl+period", "\033[27;5;46~"sv, '.', 0, 0, 1},
    {"xterm ctrl+shift+period", "\033[27;6;62~"sv, '>', 0, 1, 1},
    {"xterm alt+shift+period", "\033>"sv, '>', 1, 0, 0},
    {"xterm semicolon", ";"sv, ';', 0, 0, 0},
    {"xterm shift+semicolon", ":"sv, ':', 0, 0, 0},
    {"xterm ctrl+semicolon", "\033[27;5;59~"sv, ';', 0, 0, 1},
    {"xterm alt+semicolon", "\033;"sv, ';', 1, 0, 0},
    {"xterm ctrl+shift+semicolon", "\033[27;6;58~"sv, ':', 0, 1, 1},
    {"xterm alt+shift+semicolon", "\033:"sv, ':', 1, 0, 0},
    {"xterm apostrophe", "'"sv, '\'', 0, 0, 0},
    {"xterm shift+apostrophe", "\""sv, '"', 0, 0, 0},
    {"xterm ctrl+apostrophe", "\033[27;5;39~"sv, '\'', 0, 0, 1},
    {"xterm alt+apostrophe", "\033'"sv, '\'', 1, 0, 0},
    {"xterm ctrl+shift+apostrophe", "\033[27;6;34~"sv, '"', 0, 1, 1},
    {"xterm alt+shift+apostrophe", "\033\""sv, '"', 1, 0, 0},
    {"xterm eacute", "\303\251"sv, 0xe9, 0, 0, 0},
    {"xterm shift+eacute", "\303\211"sv, 0xc9, 0, 0, 0},
    {"xterm ctrl+eacute", "\033[27;5;233~"sv, 0xe9, 0, 0, 1},
    {"xterm alt+eacute", "\033\303\251"sv, 0xe9, 1, 0, 0},
    {"xterm ctrl+shift+eacute", "\033[27;6;201~"sv, 0xc9, 0, 1, 1},
    {"xterm alt+shift+eacute", "\033\303\211"sv, 0xc9, 1, 0, 0},
    {"mlterm alt+Tab", "\033[9;3u"sv, '\t', 1, 0, 0},
    {"mlterm alt+space", "\033[32;3u"sv, ' ', 1, 0, 0},
    {"mlterm ctrl+alt+space", "\033[32;7u"sv, ' ', 1, 0, 1},
    {"mlterm shift+BackSpace", "\033[8;2u"sv, GXKEY_BACKSPACE, 0, 1, 0},
    {"mlterm ctrl+BackSpace", "\033[8;5u"sv, GXKEY_BACKSPACE, 0, 0, 1},
    {"mlterm alt+BackSpace", "\033[8;3u"sv, GXKEY_BACKSPACE, 1, 0, 0},
    {"mlterm ctrl+shift+BackSpace", "\033[8;6u"sv, GXKEY_BACKSPACE, 0, 1, 1},
    {"mlterm alt+shift+BackSpace", "\033[8;4u"sv, GXKEY_BACKSPACE, 1, 1, 0},
    {"mlterm ctrl+alt+BackSpace", "\033[8;7u"sv, GXKEY_BACKSPACE, 1, 0, 1},
    {"mlterm alt+Return", "\033[13;3u"sv, GXKEY_ENTER, 1, 0, 0},
    {"mlterm alt+Escape", "\033[27;3u"sv, 27, 1, 0, 0},
    {"mlterm alt+KP_Divide", "\302\257"sv, 0xaf, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm alt+KP_Multiply", "\302\252"sv, 0xaa, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm alt+KP_Subtract", "\302\255"sv, 0xad, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm alt+KP_Add", "\302\253"sv, 0xab, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm alt+KP_Decimal", "\302\256"sv, 0xae, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm alt+KP_0", "\302\260"sv, 0xb0, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm alt+KP_1", "\302\261"sv, 0xb1, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm ctrl+KP_5", "\033[29;5u"sv, 29, 0, 0, 1},  // mlterm reports the control code of Ctrl+5
    {"mlterm alt+KP_5", "\302\265"sv, 0xb5, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm ctrl+alt+KP_5", "\033[29;7u"sv, 29, 1, 0, 1},  // mlterm reports the control code of Ctrl+5
    {"mlterm alt+KP_9", "\302\271"sv, 0xb9, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm ctrl+KP_Home", "\033[31;5u"sv, 31, 0, 0, 1},  // mlterm reports the control code of Ctrl+7
    {"mlterm alt+KP_Home", "\302\267"sv, 0xb7, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm ctrl+alt+KP_Home", "\033[31;7u"sv, 31, 1, 0, 1},  // mlterm reports the control code of Ctrl+7
    {"mlterm alt+KP_Up", "\302\270"sv, 0xb8, 0, 0, 0},  // mlterm sets the eighth bit for Alt on the keypad
    {"mlterm alt+a", "\033[97;3u"sv, 'a', 1, 0, 0},
    {"mlterm ctrl+alt+a", "\033[97;7u"sv, 'A', 1, 0, 1},
    {"mlterm alt+z", "\033[122;3u"sv, 'z', 1, 0, 0},
    {"mlterm ctrl+alt+z", "\033[122;7u"sv, 'Z', 1, 0, 1},
    {"mlterm alt+1", "\033[49;3u"sv, '1', 1, 0, 0},
    {"mlterm ctrl+shift+1", "\033[33;6u"sv, '!', 0, 1, 1},
    {"mlterm alt+shift+1", "\033[33;4u"sv, '!', 1, 1, 0},
    {"mlterm alt+bracketleft", "\033[91;3u"sv, '[', 1, 0, 0},
    {"mlterm alt+shift+bracketleft", "\033[123;4u"sv, '{', 1, 1, 0},
    {"mlterm ctrl+alt+bracketleft", "\033[91;7u"sv, '[', 1, 0, 1},
    {"mlterm alt+backslash", "\033[92;3u"sv, '\\', 1, 0, 0},
    {"mlterm alt+shift+backslash", "\033[124;4u"sv, '|', 1, 1, 0},
    {"mlterm ctrl+alt+backslash", "\033[92;7u"sv, '\\', 1, 0, 1},
    {"mlterm alt+slash", "\033[47;3u"sv, '/', 1, 0, 0},
    {"mlterm ctrl+shift+slash", "\033[63;6u"sv, '?', 0, 1, 1},
    {"mlterm alt+grave", "\033[96;3u"sv, '`', 1, 0, 0},
    {"mlterm ctrl+alt+grave", "\033[96;7u"sv, '`', 1, 0, 1},
    {"mlterm ctrl+minus", "\033[45;5u"sv, '-', 0, 0, 1},
    {"mlterm alt+minus", "\033[45;3u"sv, '-', 1, 0, 0},
    {"mlterm ctrl+alt+minus", "\033[45;7u"sv, '-', 1, 0, 1},
    {"mlterm ctrl+equal", "\033[61;5u"sv, '=', 0, 0, 1},
    {"mlterm alt+equal", "\033[61;3u"sv, '=', 1, 0, 0},
    {"mlterm ctrl+shift+equal", "\033[43;6u"sv, '+', 0, 1, 1},
    {"mlterm alt+shift+equal", "\033[43;4u"sv, '+', 1, 1, 0},
    {"mlterm ctrl+alt+equal", "\033[61;7u"sv, '=', 1, 0, 1},
    {"mlterm ctrl+comma", "\033[44;5u"sv, ',', 0, 0, 1},
    {"mlterm alt+comma", "\033[44;3u"sv, ',', 1, 0, 0},
    {"mlterm ctrl+shift+comma", "\033[60;6u"sv, '<', 0, 1, 1},
    {"mlterm alt+shift+comma", "\033[60;4u"sv, '<', 1, 1, 0},
    {"mlterm ctrl+alt+comma", "\033[44;7u"sv, ',', 1, 0, 1},
    {"mlterm ctrl+period", "\033[46;5u"sv, '.', 0, 0, 1},
    {"mlterm alt+period", "\033[46;3u"sv, '.', 1, 0, 0},
    {"mlterm ctrl+shift+period", "\033[62;6u"sv, '>', 0, 1, 1},
    {"mlterm alt+shift+period", "\033[62;4u"sv, '>', 1, 1, 0},
    {"mlterm ctrl+alt+period", "\033[46;7u"sv, '.', 1, 0, 1},
    {"mlterm ctrl+semicolon", "\033[59;5u"sv, ';', 0, 0, 1},
    {"mlterm alt+semicolon", "\033[59;3u"sv, ';', 1, 0, 0},
    {"mlterm ctrl+shift+semicolon", "\033[58;6u"sv, ':', 0, 1, 1},
    {"mlterm alt+shift+semicolon", "\033[58;4u"sv, ':', 1, 1, 0},
    {"mlterm ctrl+alt+semicolon", "\033[59;7u"sv, ';', 1, 0, 1},
    {"mlterm ctrl+apostrophe", "\033[39;5u"sv, '\'', 0, 0, 1},
    {"mlterm alt+apostrophe", "\033[39;3u"sv, '\'', 1, 0, 0},
    {"mlterm ctrl+shift+apostrophe", "\033[34;6u"sv, '"', 0, 1, 1},
    {"mlterm alt+shift+apostrophe", "\033[34;4u"sv, '"', 1, 1, 0},
    {"mlterm ctrl+alt+apostrophe", "\033[39;7u"sv, '\'', 1, 0, 1},
};
// clang-format on

class RecordedKeys : public testing::Test {
 protected:
  // Filled in by SetUp before its address goes to create_inputctx. It is a member, not a local of
  // SetUp, so that it is still there while the test body uses the context.
  tinfo ti;
  // The braces zero the counters, but the lock inside needs its own pthread_mutex_init and
  // destroy, which SetUp and TearDown do.
  gxsharedstats stats{};
  // Created once per test, not once per key, so every row of the table runs through the same
  // decoder state. Owned by the fixture and released in TearDown.
  inputctx* ictx = nullptr;
  // Gives the context an input stream to hold. The tests pass their bytes straight to
  // process_melange, so no key comes through this file.
  FILE* infp = nullptr;

  // Builds a decoder with no terminal behind it and brings it to the state it has once start-up is
  // over. The order counts: the terminal description and the lock must be ready before the context
  // is created from them, the key tables are built on the context, and the start-up answers are
  // cleared away last. A failed ASSERT leaves SetUp at once, and gtest then does not run the test
  // body.
  void SetUp() override {
    // No real terminal is asked for its size, so the test supplies a plain 24 by 80.
    ti.dimy = 24;
    ti.dimx = 80;
    // One terminal type is set for the whole table, so rows recorded on tmux, xterm and mlterm
    // must all decode under this same setting. Changing it changes the conditions for every row.
    ti.qterm = TERMINAL_MSTERMINAL;
    // A mutex must be initialised before its first use, and create_inputctx is given the address
    // of the struct that holds it.
    pthread_mutex_init(&stats.lock, nullptr);
    // This is a global and not part of the fixture, so the setting outlasts this test within the
    // process unless other code sets it again.
    loglevel = GXLOGLEVEL_SILENT;
    // Reading from /dev/null gives end of file at once, so nothing typed at the console running
    // the tests can mix with the table's bytes.
    infp = fopen("/dev/null", "r");
    ASSERT_NE(nullptr, infp);
    // Line signals off: a reported Ctrl+C is then a key, as it is in every terminal.
    ictx = create_inputctx(&ti, infp, 0, 0, 0, 0, &stats, 0, 0);
    // Everything below takes the context, so there is no point in going on without it.
    ASSERT_NE(nullptr, ictx);
    // Both this call and the next return 0 on success. Stopping here keeps a context that was not
    // fully prepared from showing up later as hundreds of failing keys.
    ASSERT_EQ(0, prep_all_keys(ictx));
    ASSERT_EQ(0, build_cflow_automaton(ictx));
    // after start-up: answers are no longer expected
    handoff_initial_responses(ictx);
    // Done after the handoff, not before it: the test takes the start-up answers from the context
    // and releases them itself, as nothing else here will use them.
    free_initial_responses(inputlayer_get_responses(ictx));
    // Some keys have the same form as an answer: ESC [ 1;2R is Shift+F3 in the table, but it is
    // also how a terminal reports the cursor at row 1, column 2. The rows expect the key, so the
    // count starts at zero, with no answer awaited.
    ictx->coutstanding = 0;
  }

  // Undoes SetUp in reverse. gtest also calls this after a test body that failed, so the body
  // needs no clean-up of its own.
  void TearDown() override {
    // Goes first because the context was given both the stream and the stats with their lock;
    // those may only go away once it is gone.
    free_inputctx(ictx);
    fclose(infp);
    // Destroying a mutex is allowed only while nobody holds it, which is why this comes after the
    // context that was handed it.
    pthread_mutex_destroy(&stats.lock);
  }
};

// Each key's bytes as one read, then nothing more (a lone ESC waits for nothing).
TEST_F(RecordedKeys, EachDecodesToOneEvent) {
  // The context is shared by all rows, so whatever one key left behind would change the result of
  // the next. Each pass therefore takes out every event it caused. The checks are EXPECT, not
  // ASSERT, so one bad row does not hide the others.
  for (const Recorded& r : RECORDED) {
    // Adds the key name and its bytes in readable form to any failure in this pass; without it
    // hundreds of rows would fail with the same message.
    SCOPED_TRACE(std::string(r.name) + " " + gxtest::escape_bytes(r.bytes));
    // The decoder takes unsigned bytes, while the table holds char, which may be signed. The copy
    // turns \303 into 195 as needed for UTF-8 rows such as eacute, and it also keeps the table
    // itself out of the decoder's reach.
    std::vector<unsigned char> buf(r.bytes.begin(), r.bytes.end());
    // Passed by address below: it goes in as the number of bytes in the buffer and is looked at
    // again after the call.
    int used = static_cast<int>(buf.size());
    // The last argument stands for "then nothing more". Rows such as a lone ESC or ESC [ depend on
    // it, since those bytes are also the beginning of longer sequences and could otherwise be held
    // back for the rest.
    process_melange(ictx, buf.data(), &used, true);
    // The count must still cover the whole key, for example 6 for ESC [ 1;2P. This alone does not
    // show that the key was understood; the checks on the events below do that.
    EXPECT_EQ(static_cast<int>(buf.size()), used);
    // Collects all events instead of taking the first, so a sequence that falls apart into several
    // keys is noticed, and so is one that yields none.
    std::vector<gxinput> got;
    // A time of zero. The loop reads only while an event is queued, so no read should have to
    // wait.
    const timespec past{0, 0};
    gxinput ni;
    // Runs until the queue is empty and relies on internal_get lowering the count. Emptying it
    // before any check matters: a row that gave two events would otherwise leave one over, and the
    // next row would fail in its place.
    while (ictx->ivalid > 0) {
      (void)internal_get(ictx, &past, &ni);
      // Stores a copy, as the next read writes into the same variable.
      got.push_back(ni);
    }
    EXPECT_EQ(1u, got.size());
    // The comparisons below index the first event, which does not exist if the key gave none. If
    // there were several, comparing only the first would add noise, so the loop moves on to the
    // next key.
    if (got.size() != 1) {
      continue;
    }
    // The id is compared apart from the modifiers, so a failure shows which part was wrong. For
    // byte 1, C-a, the id must be 'A' and only ctrl may be set.
    EXPECT_EQ(r.id, got[0].id);
    EXPECT_EQ(r.alt, got[0].alt);
    EXPECT_EQ(r.shift, got[0].shift);
    EXPECT_EQ(r.ctrl, got[0].ctrl);
  }
}

// Whether the key's bytes alone leave the decoder waiting for more (a lone Escape, Alt+[):
// it decides after the escape grace, and a key right behind it would become part of it.
[[nodiscard]] bool waits_for_more(std::string_view b) {
  // True for ESC, for ESC ESC, and for ESC with exactly one of [ ] _ P O, the characters that open
  // longer sequences. So ESC [ gives true, while ESC [ A has three bytes and gives false, being
  // complete, and ESC a gives false because a opens nothing. The size test comes first, so b[0]
  // and b[1] are read only when both exist, and an empty string gives false. If the decoder learns
  // to wait after another character, it belongs in this list too.
  return b == "\x1b" || b == "\x1b\x1b" ||
         (b.size() == 2 && b[0] == '\x1b' && std::string_view("[]_PO").find(b[1]) != b.npos);
}

// The same keys sent by a real tmux, by name, to a program that runs the input thread: each
// arrives as its one event. Keys go in batches of one tmux command, as fast typing would send
// them; a key that leaves the decoder waiting goes alone, once the keys before it arrived.
TEST(RecordedKeysInTmux, SentByName) {
  // An array and not a pointer to a literal, because mkdtemp writes the unique name over the X's
  // in place.
  char dir[] = "/tmp/gxkeys-XXXXXX";
  // The new directory belongs to this run alone, so two runs at the same time do not write into
  // one report.
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Must come after mkdtemp, since until then dir still holds the X's and not the real name.
  const std::string report = std::string(dir) + "/report";
  // The pane can be small, as the events are read from the report file and the screen is searched
  // only for the word "ready".
  gxtest::Tmux tm({.rows = 10, .cols = 60});
  // The directory macro and the program path are joined at compile time. The report path goes
  // along as the program's argument, which is how both sides agree on the file.
  ASSERT_TRUE(tm.start({GX_TEST_BINARY_DIR "/progs/inputkeys", report}));
  // Keys must not be sent before the program is ready for them: an early key might never reach its
  // input thread, and then every later event would be compared with the wrong row.
  ASSERT_TRUE(tm.wait_text("ready"));
  // The report's complete lines after the start-up line.
  const auto lines = [&report] {
    // Reads the whole file anew on each call, because the program adds to it while the test waits.
    // The result is a separate copy that later writes do not change.
    std::vector<std::string> out;
    const std::string text = gxtest::read_file(report);
    // Finding the first newline skips the start-up line. If that line is not complete yet there is
    // no newline, the loop does not run, and the result is empty.
    size_t start = text.find('\n');
    // At the top of each pass start stands on the newline before the next line. The second
    // condition ends the loop when that newline is the last character of the file.
    while (start != std::string::npos && start + 1 < text.size()) {
      const size_t end = text.find('\n', start + 1);
      // Without a closing newline the last line is still being written. It is left out now and
      // picked up whole by a later call; counting it early could end the wait with half an event.
      if (end == std::string::npos) {
        break;
      }
      // Takes the text between two newlines, without either. In "x\nab\ncd" start is 1 and end is
      // 4, so this takes 2 characters from position 2, "ab"; "cd" is not closed yet and is left
      // out.
      out.push_back(text.substr(start + 1, end - start - 1));
      start = end;
    }
    return out;
  };
  // Holds pointers into the constant table, which outlives the test. The order is the order of
  // sending, so entry i belongs to reported line i.
  std::vector<const Recorded*> sent;
  // Names queued but not yet given to tmux. A key enters sent at the same time as batch, so the
  // unsent names are always the tail of sent, and sent.size() is the number of events due after
  // the next flush.
  std::vector<std::string> batch;
  // Sends the batch and waits (at most 2 s) until every key sent so far was reported.
  const auto flush = [&]() -> testing::AssertionResult {
    // With nothing queued there is still the wait below for keys already sent. At the very start
    // both lists are empty and flush succeeds at once.
    if (!batch.empty()) {
      // The ASSERT macros return without a value and cannot be used in a lambda that returns a
      // result. A failure from tmux is handed back instead, and the caller's ASSERT_TRUE prints
      // its message and ends the test.
      if (testing::AssertionResult r = tm.send_keys(batch); !r) {
        return r;
      }
      // Otherwise the next flush would send the same names a second time. The rows stay in sent
      // for the comparison at the end.
      batch.clear();
    }
    // A steady clock, so a change of the system time neither cuts the wait short nor stretches it.
    // Each flush gets its own two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Compares totals since the start, not just this batch: with 40 keys sent earlier and 1 now,
    // it waits for 41 lines. Surplus lines also end the wait, and the size check after the loop
    // then reports them.
    while (lines().size() < sent.size()) {
      if (std::chrono::steady_clock::now() > deadline) {
        // sent.back() is valid here, because the loop runs only when fewer lines than sent keys
        // exist, so sent is not empty. The lines are counted again for the message, which may
        // therefore show a slightly newer number than the one that failed.
        return testing::AssertionFailure() << lines().size() << " events for " << sent.size()
                                           << " keys, the last " << sent.back()->name;
      }
      // Leaves processor time to tmux and the program while still noticing the last event quickly.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return testing::AssertionSuccess();
  };
  for (const Recorded& r : RECORDED) {
    const std::string_view name(r.name);
    // The other rows were typed with xdotool and their names mean nothing to send-keys; the direct
    // decoding test covers them. The space belongs to the prefix, which makes it the five
    // characters that substr(5) removes below.
    if (!name.starts_with("tmux ")) {
      continue;
    }
    if (waits_for_more(r.bytes)) {
      // First wait for everything queued before, so that the key really goes out alone and a
      // failure here is about the earlier keys.
      ASSERT_TRUE(flush());
      batch.emplace_back(name.substr(5));
      // Must be added before the second flush, which waits only for keys listed here.
      sent.push_back(&r);
      // Waits until the decoder has given up on more bytes and reported the key. Sent without this
      // pause, Escape and a following a would arrive as ESC a, which is exactly the row for M-a:
      // one event instead of two.
      ASSERT_TRUE(flush());
    } else {
      // Stays queued until the next key that must go alone, or until the end of the table. "tmux
      // C-S-F1" becomes "C-S-F1". emplace_back builds the string in place; push_back would not
      // accept a string_view, since that conversion is explicit.
      batch.emplace_back(name.substr(5));
      sent.push_back(&r);
    }
  }
  // Sends what was queued after the last key that had to go alone; nothing in the loop does that.
  ASSERT_TRUE(flush());
  // Read once, so the size check and all comparisons look at the same lines.
  const std::vector<std::string> got = lines();
  // Fatal, because the loop below uses one index for both lists and would run past the end of the
  // shorter one.
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i]->name);
    // More than enough: an id has at most 8 hex digits and each modifier prints as one digit, so
    // the longest line is 26 characters and the final NUL.
    char want[80];
    // The exact line the program has to write for one event. For C-a it is "0x41 a0s0c1 t0 y0 x0".
    // The bools are passed as int, which is what %d expects. The end of the line is the same for
    // every key, and a change to the program's format has to be made here too.
    snprintf(want, sizeof(want), "0x%x a%ds%dc%d t0 y0 x0", sent[i]->id, sent[i]->alt,
             sent[i]->shift, sent[i]->ctrl);
    // Compares text, as got[i] is a std::string. A lost key together with a doubled one would
    // leave the count right, but the lines between them would be off by one place and fail here.
    EXPECT_EQ(got[i], want);
  }
  // Guards against a test that checks almost nothing. If the name prefix changed and no row
  // matched, both lists would be empty and everything above would pass.
  EXPECT_GT(sent.size(), 300u);
  // Tells the program to finish. The report was already read, so this key cannot disturb the
  // comparison, and no row sends a plain q that would have ended the program early.
  ASSERT_TRUE(tm.send_keys({"q"}));
  ASSERT_TRUE(tm.wait_exit());
  // Asked only after wait_exit, as there is no status before the program has ended. Zero shows
  // that it finished normally and did not crash after reporting its last key.
  EXPECT_EQ(tm.exit_status(), 0);
  // The file goes first, because rmdir removes only an empty directory, and the program that wrote
  // it has ended by now. A failed ASSERT returns before this point, so the report is then still
  // there to read.
  unlink(report.c_str());
  rmdir(dir);
}

}  // namespace
