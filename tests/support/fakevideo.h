// fakevideo.h: a media table of the tests' own, installed in place of the media library's,
// whose every file opens as a short video of generated frames: frame k is a 64 x 32 field
// of one colour (fake_frame_rgb(k)). Each open decodes its frames on its own, frame 0 at
// the first gxvisual_decode, 1 (the end) after the last. Install it before the context
// starts: start the context with glyphane_core_init, since glyphane_init installs the
// media library's table over it.
#pragma once

#include <cstdint>

namespace gxtest {

struct FakeVideo {
  int frames = 6;
  // Called in the decoding thread before frame k is produced (null: nothing), so a test can
  // hold a decoder at a frame; gxvisual_from_file fails for the open numbered fail_open
  // (1 the first, 2 the second; 0 never).
  void (*before_frame)(int k) = nullptr;
  int fail_open = 0;
};

// Replaces visual_implementation with the fake (videos and images can be opened).
void install_fake_video(const FakeVideo& video);
// Puts back the empty table.
void uninstall_fake_video();
// The colour of frame k, 0xRRGGBB: never black (the demos blit black as transparent).
uint32_t fake_frame_rgb(int k);
// How many fake visuals are open now (opened and not yet destroyed).
int fake_visuals_open();

}  // namespace gxtest
