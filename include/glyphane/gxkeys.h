/* gxkeys.h: input events and the key codes of synthesized keys.
 * Compiles as C11 and as C++. */
#ifndef GLYPHANE_GXKEYS_H
#define GLYPHANE_GXKEYS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ids from GXKEY_BASE up lie above Unicode (0x10FFFF) and name keys without a character. */
#define GXKEY_BASE 1115000u

/* The highest Unicode scalar value is 0x10FFFF, 1114111 in decimal, so even this lowest code,
   1115000, cannot collide with a character. An id at or above it must not go to a UTF-8 encoder,
   since it stands for no text. */
#define GXKEY_INVALID (GXKEY_BASE + 0u)
#define GXKEY_RESIZE (GXKEY_BASE + 1u)
#define GXKEY_UP (GXKEY_BASE + 2u)
#define GXKEY_RIGHT (GXKEY_BASE + 3u)
#define GXKEY_DOWN (GXKEY_BASE + 4u)
#define GXKEY_LEFT (GXKEY_BASE + 5u)
#define GXKEY_INS (GXKEY_BASE + 6u)
#define GXKEY_DEL (GXKEY_BASE + 7u)
/* Byte 8 is also what Ctrl-H sends as a plain control byte, so a program that receives it this way
   cannot tell the two apart by id. */
#define GXKEY_BACKSPACE (GXKEY_BASE + 8u) /* bytes 127 and 8 arrive as this */
#define GXKEY_PGDOWN (GXKEY_BASE + 9u)
#define GXKEY_PGUP (GXKEY_BASE + 10u)
#define GXKEY_HOME (GXKEY_BASE + 11u)
#define GXKEY_END (GXKEY_BASE + 12u)
/* Function keys are consecutive, so key n is GXKEY_F00 + n for n from 0 to 60: F12 is 1115000 + 20
   + 12 = 1115032. Keep the run unbroken if codes are added, as arithmetic and range tests on it
   depend on that. The offsets on either side, 13 to 19 and 81 to 120, are unassigned. */
#define GXKEY_F00 (GXKEY_BASE + 20u)
#define GXKEY_F01 (GXKEY_BASE + 21u)
#define GXKEY_F02 (GXKEY_BASE + 22u)
#define GXKEY_F03 (GXKEY_BASE + 23u)
#define GXKEY_F04 (GXKEY_BASE + 24u)
#define GXKEY_F05 (GXKEY_BASE + 25u)
#define GXKEY_F06 (GXKEY_BASE + 26u)
#define GXKEY_F07 (GXKEY_BASE + 27u)
#define GXKEY_F08 (GXKEY_BASE + 28u)
#define GXKEY_F09 (GXKEY_BASE + 29u)
#define GXKEY_F10 (GXKEY_BASE + 30u)
#define GXKEY_F11 (GXKEY_BASE + 31u)
#define GXKEY_F12 (GXKEY_BASE + 32u)
#define GXKEY_F13 (GXKEY_BASE + 33u)
#define GXKEY_F14 (GXKEY_BASE + 34u)
#define GXKEY_F15 (GXKEY_BASE + 35u)
#define GXKEY_F16 (GXKEY_BASE + 36u)
#define GXKEY_F17 (GXKEY_BASE + 37u)
#define GXKEY_F18 (GXKEY_BASE + 38u)
#define GXKEY_F19 (GXKEY_BASE + 39u)
#define GXKEY_F20 (GXKEY_BASE + 40u)
#define GXKEY_F21 (GXKEY_BASE + 41u)
#define GXKEY_F22 (GXKEY_BASE + 42u)
#define GXKEY_F23 (GXKEY_BASE + 43u)
#define GXKEY_F24 (GXKEY_BASE + 44u)
#define GXKEY_F25 (GXKEY_BASE + 45u)
#define GXKEY_F26 (GXKEY_BASE + 46u)
#define GXKEY_F27 (GXKEY_BASE + 47u)
#define GXKEY_F28 (GXKEY_BASE + 48u)
#define GXKEY_F29 (GXKEY_BASE + 49u)
#define GXKEY_F30 (GXKEY_BASE + 50u)
#define GXKEY_F31 (GXKEY_BASE + 51u)
#define GXKEY_F32 (GXKEY_BASE + 52u)
#define GXKEY_F33 (GXKEY_BASE + 53u)
#define GXKEY_F34 (GXKEY_BASE + 54u)
#define GXKEY_F35 (GXKEY_BASE + 55u)
#define GXKEY_F36 (GXKEY_BASE + 56u)
#define GXKEY_F37 (GXKEY_BASE + 57u)
#define GXKEY_F38 (GXKEY_BASE + 58u)
#define GXKEY_F39 (GXKEY_BASE + 59u)
#define GXKEY_F40 (GXKEY_BASE + 60u)
#define GXKEY_F41 (GXKEY_BASE + 61u)
#define GXKEY_F42 (GXKEY_BASE + 62u)
#define GXKEY_F43 (GXKEY_BASE + 63u)
#define GXKEY_F44 (GXKEY_BASE + 64u)
#define GXKEY_F45 (GXKEY_BASE + 65u)
#define GXKEY_F46 (GXKEY_BASE + 66u)
#define GXKEY_F47 (GXKEY_BASE + 67u)
#define GXKEY_F48 (GXKEY_BASE + 68u)
#define GXKEY_F49 (GXKEY_BASE + 69u)
#define GXKEY_F50 (GXKEY_BASE + 70u)
#define GXKEY_F51 (GXKEY_BASE + 71u)
#define GXKEY_F52 (GXKEY_BASE + 72u)
#define GXKEY_F53 (GXKEY_BASE + 73u)
#define GXKEY_F54 (GXKEY_BASE + 74u)
#define GXKEY_F55 (GXKEY_BASE + 75u)
#define GXKEY_F56 (GXKEY_BASE + 76u)
#define GXKEY_F57 (GXKEY_BASE + 77u)
#define GXKEY_F58 (GXKEY_BASE + 78u)
#define GXKEY_F59 (GXKEY_BASE + 79u)
#define GXKEY_F60 (GXKEY_BASE + 80u)
#define GXKEY_ENTER (GXKEY_BASE + 121u)
/* An alias with the same value, so a switch that has a case for both names does not compile. */
#define GXKEY_RETURN GXKEY_ENTER
#define GXKEY_CLS (GXKEY_BASE + 122u)
#define GXKEY_DLEFT (GXKEY_BASE + 123u)
#define GXKEY_DRIGHT (GXKEY_BASE + 124u)
#define GXKEY_ULEFT (GXKEY_BASE + 125u)
#define GXKEY_URIGHT (GXKEY_BASE + 126u)
#define GXKEY_CENTER (GXKEY_BASE + 127u)
#define GXKEY_BEGIN (GXKEY_BASE + 128u)
#define GXKEY_CANCEL (GXKEY_BASE + 129u)
#define GXKEY_CLOSE (GXKEY_BASE + 130u)
#define GXKEY_COMMAND (GXKEY_BASE + 131u)
#define GXKEY_COPY (GXKEY_BASE + 132u)
#define GXKEY_EXIT (GXKEY_BASE + 133u)
#define GXKEY_PRINT (GXKEY_BASE + 134u)
#define GXKEY_REFRESH (GXKEY_BASE + 135u)
#define GXKEY_CAPS_LOCK (GXKEY_BASE + 150u)
#define GXKEY_SCROLL_LOCK (GXKEY_BASE + 151u)
#define GXKEY_NUM_LOCK (GXKEY_BASE + 152u)
#define GXKEY_PRINT_SCREEN (GXKEY_BASE + 153u)
#define GXKEY_PAUSE (GXKEY_BASE + 154u)
#define GXKEY_MENU (GXKEY_BASE + 155u)
#define GXKEY_MEDIA_PLAY (GXKEY_BASE + 158u)
#define GXKEY_MEDIA_PAUSE (GXKEY_BASE + 159u)
#define GXKEY_MEDIA_PLAY_PAUSE (GXKEY_BASE + 160u)
#define GXKEY_MEDIA_REVERSE (GXKEY_BASE + 161u)
#define GXKEY_MEDIA_STOP (GXKEY_BASE + 162u)
#define GXKEY_MEDIA_FAST_FORWARD (GXKEY_BASE + 163u)
#define GXKEY_MEDIA_REWIND (GXKEY_BASE + 164u)
#define GXKEY_MEDIA_NEXT_TRACK (GXKEY_BASE + 165u)
#define GXKEY_MEDIA_PREVIOUS_TRACK (GXKEY_BASE + 166u)
#define GXKEY_MEDIA_RECORD (GXKEY_BASE + 167u)
#define GXKEY_MEDIA_LOWER_VOLUME (GXKEY_BASE + 168u)
#define GXKEY_MEDIA_RAISE_VOLUME (GXKEY_BASE + 169u)
#define GXKEY_MEDIA_MUTE (GXKEY_BASE + 170u)
/* Codes for the modifier keys themselves, as opposed to the alt, shift and ctrl flags that an
   event for another key carries. Left and right runs have the same order, six apart:
   GXKEY_LEFT_ALT is offset 173 and GXKEY_RIGHT_ALT is 179. */
#define GXKEY_LEFT_SHIFT (GXKEY_BASE + 171u)
#define GXKEY_LEFT_CTRL (GXKEY_BASE + 172u)
#define GXKEY_LEFT_ALT (GXKEY_BASE + 173u)
#define GXKEY_LEFT_SUPER (GXKEY_BASE + 174u)
#define GXKEY_LEFT_HYPER (GXKEY_BASE + 175u)
#define GXKEY_LEFT_META (GXKEY_BASE + 176u)
#define GXKEY_RIGHT_SHIFT (GXKEY_BASE + 177u)
#define GXKEY_RIGHT_CTRL (GXKEY_BASE + 178u)
#define GXKEY_RIGHT_ALT (GXKEY_BASE + 179u)
#define GXKEY_RIGHT_SUPER (GXKEY_BASE + 180u)
#define GXKEY_RIGHT_HYPER (GXKEY_BASE + 181u)
#define GXKEY_RIGHT_META (GXKEY_BASE + 182u)
/* Mouse events: motion without a button, then buttons 1 to 11 (4 and 5 are the wheel). */
#define GXKEY_MOTION (GXKEY_BASE + 200u)
/* Button n is GXKEY_MOTION + n, so button 3 is offset 203. gxkey_mouse_p tests one closed range,
   200 to 211, so a further button would need offset 212 and a new upper bound there. */
#define GXKEY_BUTTON1 (GXKEY_BASE + 201u)
#define GXKEY_BUTTON2 (GXKEY_BASE + 202u)
#define GXKEY_BUTTON3 (GXKEY_BASE + 203u)
#define GXKEY_BUTTON4 (GXKEY_BASE + 204u)
#define GXKEY_BUTTON5 (GXKEY_BASE + 205u)
#define GXKEY_BUTTON6 (GXKEY_BASE + 206u)
#define GXKEY_BUTTON7 (GXKEY_BASE + 207u)
#define GXKEY_BUTTON8 (GXKEY_BASE + 208u)
#define GXKEY_BUTTON9 (GXKEY_BASE + 209u)
#define GXKEY_BUTTON10 (GXKEY_BASE + 210u)
#define GXKEY_BUTTON11 (GXKEY_BASE + 211u)
/* The wheel names are aliases, not extra codes: a wheel step passes gxkey_mouse_p like any button,
   and a switch can list only one name of each pair. */
#define GXKEY_SCROLL_UP GXKEY_BUTTON4
#define GXKEY_SCROLL_DOWN GXKEY_BUTTON5
/* Lies outside the range 200 to 211, so gxkey_mouse_p is false for it. */
#define GXKEY_SIGNAL (GXKEY_BASE + 400u)
/* Returned once the input has ended, with an otherwise empty event. */
#define GXKEY_EOF (GXKEY_BASE + 500u)

/* What happened to the key; terminals that report no event type give GXTYPE_UNKNOWN. */
typedef enum {
  /* Zero, so a zero-filled gxinput already reads as unknown. A handler that accepts only
     GXTYPE_PRESS ignores all input from terminals that send no event type; test for "not
     GXTYPE_RELEASE" to cover both kinds. */
  GXTYPE_UNKNOWN = 0,
  GXTYPE_PRESS = 1,
  GXTYPE_REPEAT = 2,
  /* Where types are reported, one keystroke can give a press and a release with the same id, so a
     handler that looks at the id alone may act twice. */
  GXTYPE_RELEASE = 3,
} gxtype_e;

/* One input event. */
typedef struct gxinput {
  /* Both kinds share one number space: 'a' is 97 and the up arrow is 1115002. Keep the full 32
     bits, as a narrower type would turn key codes into unrelated characters. */
  uint32_t id; /* a Unicode scalar value, or a GXKEY_* code */
  /* Cell 0,0 is also a real mouse position, so zeros do not show that the event has no position;
     ask gxkey_mouse_p(id) first. */
  int y, x;    /* mouse events: cell inside the context's margins; 0 otherwise */
  /* Independent flags, so several can be set at once. */
  bool alt, shift, ctrl;
  gxtype_e evtype;
  int ypx, xpx; /* pixel offset inside the cell; always 0 here */
} gxinput;

/* True for mouse events: motion and the eleven buttons. */
static inline bool gxkey_mouse_p(uint32_t id) { return id >= GXKEY_MOTION && id <= GXKEY_BUTTON11; }

#ifdef __cplusplus
}
#endif

#endif
