// Key.hh: every key code of gxkeys.h as a constant of GXKey, and the code predicates.
#pragma once

#include <glyphane/gxkeys.h>  // for GXKEY_*

#include <cstdint>  // for uint32_t

namespace gxpp {

// Gives C++ code the native key codes as typed uint32_t constants, plus three tests that sort a
// code into mouse input or one of two private-use ranges. Each constant is its macro's value
// unchanged, so codes from the native library compare directly with these names, and a number
// changed in gxkeys.h arrives here on the next build. There is no object state: the members are
// static and constexpr, and the predicates accept any uint32_t, ordinary characters included.
// IsMouse rests on the numeric order of the mouse codes, while the other two use fixed Unicode
// bounds.
struct GXKey {
  // Being constant expressions, this and the constants below can serve as case labels and template
  // arguments, which a plain static variable could not.
  static constexpr uint32_t Invalid = GXKEY_INVALID;
  static constexpr uint32_t Resize = GXKEY_RESIZE;
  static constexpr uint32_t Up = GXKEY_UP;
  static constexpr uint32_t Right = GXKEY_RIGHT;
  static constexpr uint32_t Down = GXKEY_DOWN;
  static constexpr uint32_t Left = GXKEY_LEFT;
  static constexpr uint32_t Ins = GXKEY_INS;
  static constexpr uint32_t Del = GXKEY_DEL;
  static constexpr uint32_t Backspace = GXKEY_BACKSPACE;
  static constexpr uint32_t PgDown = GXKEY_PGDOWN;
  static constexpr uint32_t PgUp = GXKEY_PGUP;
  static constexpr uint32_t Home = GXKEY_HOME;
  static constexpr uint32_t End = GXKEY_END;
  // F00 to F60 are sixty-one separate constants with no range predicate of their own, so code that
  // wants "some function key" has to do its own comparison.
  static constexpr uint32_t F00 = GXKEY_F00;
  static constexpr uint32_t F01 = GXKEY_F01;
  static constexpr uint32_t F02 = GXKEY_F02;
  static constexpr uint32_t F03 = GXKEY_F03;
  static constexpr uint32_t F04 = GXKEY_F04;
  static constexpr uint32_t F05 = GXKEY_F05;
  static constexpr uint32_t F06 = GXKEY_F06;
  static constexpr uint32_t F07 = GXKEY_F07;
  static constexpr uint32_t F08 = GXKEY_F08;
  static constexpr uint32_t F09 = GXKEY_F09;
  static constexpr uint32_t F10 = GXKEY_F10;
  static constexpr uint32_t F11 = GXKEY_F11;
  static constexpr uint32_t F12 = GXKEY_F12;
  static constexpr uint32_t F13 = GXKEY_F13;
  static constexpr uint32_t F14 = GXKEY_F14;
  static constexpr uint32_t F15 = GXKEY_F15;
  static constexpr uint32_t F16 = GXKEY_F16;
  static constexpr uint32_t F17 = GXKEY_F17;
  static constexpr uint32_t F18 = GXKEY_F18;
  static constexpr uint32_t F19 = GXKEY_F19;
  static constexpr uint32_t F20 = GXKEY_F20;
  static constexpr uint32_t F21 = GXKEY_F21;
  static constexpr uint32_t F22 = GXKEY_F22;
  static constexpr uint32_t F23 = GXKEY_F23;
  static constexpr uint32_t F24 = GXKEY_F24;
  static constexpr uint32_t F25 = GXKEY_F25;
  static constexpr uint32_t F26 = GXKEY_F26;
  static constexpr uint32_t F27 = GXKEY_F27;
  static constexpr uint32_t F28 = GXKEY_F28;
  static constexpr uint32_t F29 = GXKEY_F29;
  static constexpr uint32_t F30 = GXKEY_F30;
  static constexpr uint32_t F31 = GXKEY_F31;
  static constexpr uint32_t F32 = GXKEY_F32;
  static constexpr uint32_t F33 = GXKEY_F33;
  static constexpr uint32_t F34 = GXKEY_F34;
  static constexpr uint32_t F35 = GXKEY_F35;
  static constexpr uint32_t F36 = GXKEY_F36;
  static constexpr uint32_t F37 = GXKEY_F37;
  static constexpr uint32_t F38 = GXKEY_F38;
  static constexpr uint32_t F39 = GXKEY_F39;
  static constexpr uint32_t F40 = GXKEY_F40;
  static constexpr uint32_t F41 = GXKEY_F41;
  static constexpr uint32_t F42 = GXKEY_F42;
  static constexpr uint32_t F43 = GXKEY_F43;
  static constexpr uint32_t F44 = GXKEY_F44;
  static constexpr uint32_t F45 = GXKEY_F45;
  static constexpr uint32_t F46 = GXKEY_F46;
  static constexpr uint32_t F47 = GXKEY_F47;
  static constexpr uint32_t F48 = GXKEY_F48;
  static constexpr uint32_t F49 = GXKEY_F49;
  static constexpr uint32_t F50 = GXKEY_F50;
  static constexpr uint32_t F51 = GXKEY_F51;
  static constexpr uint32_t F52 = GXKEY_F52;
  static constexpr uint32_t F53 = GXKEY_F53;
  static constexpr uint32_t F54 = GXKEY_F54;
  static constexpr uint32_t F55 = GXKEY_F55;
  static constexpr uint32_t F56 = GXKEY_F56;
  static constexpr uint32_t F57 = GXKEY_F57;
  static constexpr uint32_t F58 = GXKEY_F58;
  static constexpr uint32_t F59 = GXKEY_F59;
  static constexpr uint32_t F60 = GXKEY_F60;
  // Enter and Return come from two macros. A switch may list both only if gxkeys.h gives them
  // different values, since equal case labels do not compile.
  static constexpr uint32_t Enter = GXKEY_ENTER;
  static constexpr uint32_t Return = GXKEY_RETURN;
  static constexpr uint32_t CLS = GXKEY_CLS;
  static constexpr uint32_t DLeft = GXKEY_DLEFT;
  static constexpr uint32_t DRight = GXKEY_DRIGHT;
  static constexpr uint32_t ULeft = GXKEY_ULEFT;
  static constexpr uint32_t URight = GXKEY_URIGHT;
  static constexpr uint32_t Center = GXKEY_CENTER;
  static constexpr uint32_t Begin = GXKEY_BEGIN;
  static constexpr uint32_t Cancel = GXKEY_CANCEL;
  static constexpr uint32_t Close = GXKEY_CLOSE;
  static constexpr uint32_t Command = GXKEY_COMMAND;
  static constexpr uint32_t Copy = GXKEY_COPY;
  static constexpr uint32_t Exit = GXKEY_EXIT;
  static constexpr uint32_t Print = GXKEY_PRINT;
  static constexpr uint32_t Refresh = GXKEY_REFRESH;
  static constexpr uint32_t CapsLock = GXKEY_CAPS_LOCK;
  static constexpr uint32_t ScrollLock = GXKEY_SCROLL_LOCK;
  static constexpr uint32_t NumLock = GXKEY_NUM_LOCK;
  static constexpr uint32_t PrintScreen = GXKEY_PRINT_SCREEN;
  static constexpr uint32_t Pause = GXKEY_PAUSE;
  // Scoped to GXKey, so it does not clash with the class gxpp::Menu; inside this struct, though,
  // the bare name Menu means this constant.
  static constexpr uint32_t Menu = GXKEY_MENU;
  // Play, pause and the combined toggle are three codes; a handler for a play button has to name
  // each one it wants to react to.
  static constexpr uint32_t MediaPlay = GXKEY_MEDIA_PLAY;
  static constexpr uint32_t MediaPause = GXKEY_MEDIA_PAUSE;
  static constexpr uint32_t MediaPlayPause = GXKEY_MEDIA_PLAY_PAUSE;
  static constexpr uint32_t MediaReverse = GXKEY_MEDIA_REVERSE;
  static constexpr uint32_t MediaStop = GXKEY_MEDIA_STOP;
  static constexpr uint32_t MediaFastForward = GXKEY_MEDIA_FAST_FORWARD;
  static constexpr uint32_t MediaRewind = GXKEY_MEDIA_REWIND;
  static constexpr uint32_t MediaNextTrack = GXKEY_MEDIA_NEXT_TRACK;
  static constexpr uint32_t MediaPreviousTrack = GXKEY_MEDIA_PREVIOUS_TRACK;
  static constexpr uint32_t MediaRecord = GXKEY_MEDIA_RECORD;
  static constexpr uint32_t MediaLowerVolume = GXKEY_MEDIA_LOWER_VOLUME;
  static constexpr uint32_t MediaRaiseVolume = GXKEY_MEDIA_RAISE_VOLUME;
  static constexpr uint32_t MediaMute = GXKEY_MEDIA_MUTE;
  // Left and right modifiers have separate codes and nothing here joins them: a test for either
  // shift key must compare with LeftShift and with RightShift.
  static constexpr uint32_t LeftShift = GXKEY_LEFT_SHIFT;
  static constexpr uint32_t LeftCtrl = GXKEY_LEFT_CTRL;
  static constexpr uint32_t LeftAlt = GXKEY_LEFT_ALT;
  static constexpr uint32_t LeftSuper = GXKEY_LEFT_SUPER;
  static constexpr uint32_t LeftHyper = GXKEY_LEFT_HYPER;
  static constexpr uint32_t LeftMeta = GXKEY_LEFT_META;
  static constexpr uint32_t RightShift = GXKEY_RIGHT_SHIFT;
  static constexpr uint32_t RightCtrl = GXKEY_RIGHT_CTRL;
  static constexpr uint32_t RightAlt = GXKEY_RIGHT_ALT;
  static constexpr uint32_t RightSuper = GXKEY_RIGHT_SUPER;
  static constexpr uint32_t RightHyper = GXKEY_RIGHT_HYPER;
  static constexpr uint32_t RightMeta = GXKEY_RIGHT_META;
  // Lower bound of IsMouse. The range test holds only while gxkeys.h numbers Motion below the
  // buttons, with no unrelated key in between.
  static constexpr uint32_t Motion = GXKEY_MOTION;
  static constexpr uint32_t Button1 = GXKEY_BUTTON1;
  static constexpr uint32_t Button2 = GXKEY_BUTTON2;
  static constexpr uint32_t Button3 = GXKEY_BUTTON3;
  static constexpr uint32_t Button4 = GXKEY_BUTTON4;
  static constexpr uint32_t Button5 = GXKEY_BUTTON5;
  static constexpr uint32_t Button6 = GXKEY_BUTTON6;
  static constexpr uint32_t Button7 = GXKEY_BUTTON7;
  static constexpr uint32_t Button8 = GXKEY_BUTTON8;
  static constexpr uint32_t Button9 = GXKEY_BUTTON9;
  static constexpr uint32_t Button10 = GXKEY_BUTTON10;
  // Upper bound of IsMouse; a further button added after this one stays outside the test until
  // that bound is moved.
  static constexpr uint32_t Button11 = GXKEY_BUTTON11;
  // The wheel codes have macros of their own besides the button ones. Where the header gives a
  // wheel code and a button the same value, a switch cannot hold both names.
  static constexpr uint32_t ScrollUp = GXKEY_SCROLL_UP;
  static constexpr uint32_t ScrollDown = GXKEY_SCROLL_DOWN;
  static constexpr uint32_t Signal = GXKEY_SIGNAL;
  // Written Eof because EOF is a macro of the C standard I/O header, and the preprocessor would
  // replace a member of that name.
  static constexpr uint32_t Eof = GXKEY_EOF;

  // Motion or one of the eleven buttons (the wheel is buttons 4 and 5).
  static constexpr bool IsMouse(uint32_t id) noexcept { return id >= Motion && id <= Button11; }
  // Supplementary private-use area A (U+F0000-U+FFFFD) and B (U+100000-U+10FFFD).
  static constexpr bool IsSupPUAa(uint32_t id) noexcept { return id >= 0xF0000u && id <= 0xFFFFDu; }
  // Both bounds are inclusive and stop two short of the end of their Unicode plane, whose last two
  // code points are noncharacters. So 0x10FFFD passes and 0x10FFFE does not; likewise 0xFFFFE and
  // 0xFFFFF lie between the two areas and satisfy neither predicate.
  static constexpr bool IsSupPUAb(uint32_t id) noexcept {
    return id >= 0x100000u && id <= 0x10FFFDu;
  }
};

}  // namespace gxpp
