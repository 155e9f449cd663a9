// fakevideo.cpp: the tests' media table of generated video frames (see fakevideo.h).
#include "fakevideo.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

#include "visual-details.h"

namespace gxtest {

namespace {

// Stands in for a media library by filling the function table visual_implementation with an open,
// a decode and a destroy of its own. Opening makes a zeroed pixel buffer and enters the visual in
// a map with a frame count of 0; each decode takes the next number from that count and fills the
// buffer with that frame's colour; destroying removes the entry. The map and the count of opens
// are shared by decoding threads and guarded by one mutex. The settings are copied in by
// install_fake_video, which must run before files are opened.
constexpr int ROWS = 32;
constexpr int COLS = 64;

FakeVideo video;
std::mutex mutex;                        // guards decoded and opens: two decoders share them
std::map<const gxvisual*, int> decoded;  // frames each open visual has produced
int opens = 0;

gxvisual* fake_from_file(const char*) {
  {
    std::lock_guard<std::mutex> g(mutex);
    // Failing opens are counted too, and the count starts at 1, so a fail_open of 0 never matches.
    if (++opens == video.fail_open) {
      return nullptr;
    }
  }
  auto* data = static_cast<uint32_t*>(calloc(static_cast<size_t>(ROWS) * COLS, 4));
  auto* ncv = data ? new (std::nothrow) gxvisual : nullptr;
  if (ncv == nullptr) {
    free(data);
    return nullptr;
  }
  ncv->pixx = COLS;
  ncv->pixy = ROWS;
  ncv->rowstride = COLS * 4;
  gxvisual_set_data(ncv, data, true);
  // The visual is entered only once it is complete, under a second lock, so the allocation above
  // does not hold up other threads.
  std::lock_guard<std::mutex> g(mutex);
  decoded[ncv] = 0;
  return ncv;
}

int fake_decode(gxvisual* ncv) {
  int k;
  {
    std::lock_guard<std::mutex> g(mutex);
    auto it = decoded.find(ncv);
    // A visual that this table did not open, or has already destroyed, is an error and not the end
    // of the video.
    if (it == decoded.end()) {
      return -1;
    }
    k = it->second;
    // The count stays at video.frames from here on, so later calls report the end again.
    if (k >= video.frames) {
      return 1;
    }
    ++it->second;
  }
  // Called with the mutex released: a test may block in here to hold one decoder while others go
  // on opening and decoding. The frame number was already claimed above.
  if (video.before_frame) {
    video.before_frame(k);
  }
  // Red and blue change places: frame 0, 0xd02020, becomes 0xff2020d0, which a little-endian
  // machine stores as the bytes d0 20 20 ff.
  const uint32_t rgb = fake_frame_rgb(k);
  // memory order R, G, B, A
  const uint32_t px = (rgb >> 16 & 0xff) | (rgb & 0xff00) | (rgb & 0xff) << 16 | 0xff000000u;
  for (int i = 0; i < ROWS * COLS; ++i) {
    ncv->data[i] = px;
  }
  return 0;
}

void fake_destroy(gxvisual* ncv) {
  {
    std::lock_guard<std::mutex> g(mutex);
    // Erased before the delete, since a later visual may get the same address and must begin with
    // its own count.
    decoded.erase(ncv);
  }
  gxvisual_set_data(ncv, nullptr, false);
  delete ncv;
}

}  // namespace

void install_fake_video(const FakeVideo& v) {
  std::lock_guard<std::mutex> g(mutex);
  video = v;
  opens = 0;
  // Starting from an empty table leaves no entry of an earlier one behind. The map of open visuals
  // is not cleared, so those opened before still count.
  visual_implementation = gxvisual_implementation{};
  visual_implementation.visual_from_file = fake_from_file;
  visual_implementation.visual_decode = fake_decode;
  visual_implementation.visual_destroy = fake_destroy;
  visual_implementation.canopen_images = true;
  visual_implementation.canopen_videos = true;
}

void uninstall_fake_video() { visual_implementation = gxvisual_implementation{}; }

uint32_t fake_frame_rgb(int k) {
  constexpr uint32_t colours[] = {0xd02020, 0x20d020, 0x2020d0, 0xd0d020, 0xd020d0, 0x20d0d0};
  // Frames from 6 on, and negative numbers, share one grey.
  return k >= 0 && k < 6 ? colours[k] : 0x808080;
}

int fake_visuals_open() {
  std::lock_guard<std::mutex> g(mutex);
  return static_cast<int>(decoded.size());
}

}  // namespace gxtest
