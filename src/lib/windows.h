// windows.h: the console layer over termios, ioctl and poll: standard handles, code pages,
// input and output modes, the screen size, input waits and pipes, the terminal settings saved
// before the first change and their restoration; and the console preparation built on it.
#pragma once

#include <cstdio>

struct tinfo;

// A console handle is a descriptor; standard input is 0, standard output 1.
using console_handle = int;
inline constexpr console_handle CONSOLE_INVALID_HANDLE = -1;

// Input mode bits. Processed input is ISIG, line input ICANON, echo ECHO; virtual-terminal
// input turns off input translation (Enter arrives as "\r") and flow control (Ctrl+S and
// Ctrl+Q arrive as keys) and reads byte by byte. The other bits have no Linux meaning and are
// only remembered.
inline constexpr unsigned CONSOLE_PROCESSED_INPUT = 0x1;
inline constexpr unsigned CONSOLE_LINE_INPUT = 0x2;
inline constexpr unsigned CONSOLE_ECHO_INPUT = 0x4;
inline constexpr unsigned CONSOLE_WINDOW_INPUT = 0x8;
inline constexpr unsigned CONSOLE_MOUSE_INPUT = 0x10;
inline constexpr unsigned CONSOLE_INSERT_MODE = 0x20;
inline constexpr unsigned CONSOLE_QUICK_EDIT_MODE = 0x40;
inline constexpr unsigned CONSOLE_EXTENDED_FLAGS = 0x80;
inline constexpr unsigned CONSOLE_VIRTUAL_TERMINAL_INPUT = 0x200;

// Output mode bits: processed output, wrap at end of line, virtual-terminal processing, no
// automatic return on newline, grid attributes. Output processing is left as it is (ONLCR
// stays, so "\n" returns to column 0 in scrolling output); the mode is only remembered.
inline constexpr unsigned CONSOLE_OUTPUT_MODE = 0x1f;

inline constexpr unsigned CONSOLE_CP_UTF8 = 65001;

// The standard input handle (valid while descriptor 0 is open) or the standard output handle
// (valid only when descriptor 1 is a terminal); CONSOLE_INVALID_HANDLE otherwise.
[[nodiscard]] console_handle console_std_handle(int fd);

// UTF-8 is the only code page: true for 65001, false for any other.
[[nodiscard]] bool console_set_output_cp(unsigned cp);
[[nodiscard]] bool console_set_input_cp(unsigned cp);

// The input mode of a terminal handle; false when the handle is not a terminal.
[[nodiscard]] bool console_get_input_mode(console_handle h, unsigned* mode);
// Sets the input mode, saving the terminal's settings before the first change; false on
// failure.
[[nodiscard]] bool console_set_input_mode(console_handle h, unsigned mode);

// The output mode last set (CONSOLE_OUTPUT_MODE before any); false when not a terminal.
[[nodiscard]] bool console_get_output_mode(console_handle h, unsigned* mode);
[[nodiscard]] bool console_set_output_mode(console_handle h, unsigned mode);

// The terminal's size in cells, each clamped to 1..GX_MAX_CELL_DIM; false when the size
// cannot be read or is reported as 0.
[[nodiscard]] bool console_screen_size(int fd, int* rows, int* cols);

// How the terminal driver of descriptor fd translates output: *nl_returns when a line feed
// also returns to column 0 (ONLCR), *cr_returns when a carriage return reaches the terminal
// as it is. A descriptor that is no terminal passes both as they are.
void console_output_translation(int fd, bool* nl_returns, bool* cr_returns);

// The terminal's text area in pixels as its descriptor reports it (kitty, foot and mlterm
// give the text area exactly, xterm adds its border); false when it cannot be read or either
// dimension is 0.
[[nodiscard]] bool console_pixel_size(int fd, int* ypx, int* xpx);

// Puts back the settings saved before the first change and forgets them, so that the next
// change saves afresh. 0 when nothing was saved or the settings are back, -1 otherwise.
int console_restore(void);

// The same for a signal handler: only tcsetattr, nothing forgotten, nothing logged.
void console_restore_signalsafe(void);

// Sets the library's settings again (those last set through console_set_input_mode) after a
// signal handler put the saved ones back; 0 when nothing was saved. 0 or -1.
[[nodiscard]] int console_reapply(void);

// Readiness bits of console_wait_input.
inline constexpr int CONSOLE_READY_INPUT = 0x1;  // input, end of input, hang-up or error
inline constexpr int CONSOLE_READY_WAKE = 0x2;   // the wake descriptor is readable

// Waits until standard input (in) or wakefd is readable; a negative descriptor is left out
// (as standard input must be after end of input, so that the wait does not spin). timeout_ms
// as for poll: -1 without limit, 0 polls. The CONSOLE_READY_* bits, 0 on timeout or signal,
// -1 on error.
[[nodiscard]] int console_wait_input(console_handle in, int wakefd, int timeout_ms);

// An anonymous pipe, both ends non-blocking and closed across exec. 0 or -1.
[[nodiscard]] int console_pipe(int fds[2]);

// ==== console preparation ====

// A descriptor of the terminal the library owns: a duplicate of fp's descriptor, else
// "/dev/tty" opened for reading and writing. -1 when neither works. The caller closes it.
[[nodiscard]] int get_tty_fd(FILE* fp);

// Loads the console's fixed escapes into the description and sets the colour capabilities
// they imply. Touches no console; 0, or -1 when the table cannot grow.
[[nodiscard]] int load_console_escapes(tinfo* ti, size_t* tablelen, size_t* tableused);

// Loads the console's fixed escapes as load_console_escapes does, takes standard input and the
// terminal descriptor (standard output without one) as the handles, which must be terminals,
// and sets the code pages and modes. 0, or -1 with the cause logged; the terminal's settings are
// back as they were on -1.
[[nodiscard]] int prepare_windows_terminal(tinfo* ti, size_t* tablelen, size_t* tableused);

// Turns off line input and echo; 0 (also when the mode cannot be read), -1 when it cannot be
// set.
[[nodiscard]] int cbreak_mode(tinfo* ti);

// The core of the line-signal calls: sets (enable) or clears processed input, the terminal's
// Ctrl+C and Ctrl+\ handling, and records the state in *linesigs (the input layer's flag).
// 0 or -1.
[[nodiscard]] int linesigs_set(const tinfo* ti, unsigned* linesigs, bool enable);
