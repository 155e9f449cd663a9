// Random text written onto small planes: the string, bounded, stained and laid-out writers,
// region erasing and read-back. Every cell must hold valid text without control characters,
// each wide glyph's continuation cells must stay in its row, and the pool must agree with
// its cells.
#include <unistr.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzing.h"

namespace {

using fuzzing::check;

void check_plane(gxplane* n) {
  fuzzing::check_plane_cells(n, false);
  char* all = gxplane_contents(n, 0, 0, 0, 0);
  check(all != nullptr);
  check(u8_check(reinterpret_cast<const uint8_t*>(all), strlen(all)) == nullptr);
  free(all);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

// Byte 0: rows, columns and scrolling; byte 1: the writer; the rest: the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  gxplane_options opts{};
  opts.rows = 1 + (data[0] & 3u);
  opts.cols = 1 + ((data[0] >> 2) & 7u);
  gxplane* n = gxpile_create(fuzzing::shared_context(), &opts);
  check(n != nullptr);
  (void)gxplane_set_scrolling(n, data[0] & 0x80u);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const unsigned op = data[1];
  const auto align = static_cast<gxalign_e>(op & 3u);
  const int y = static_cast<int>((op >> 2) & 3u) - 1;
  const int x = static_cast<int>((op >> 4) & 7u) - 1;
  (void)gxplane_set_base(n, "e\u0301\u0302", 0, 0);
  for (int pass = 0; pass < 2; ++pass) {
    switch (op >> 7) {
      case 0:
        (void)gxplane_putstr_yx(n, y, x, text.c_str());
        (void)gxplane_putnstr_aligned(n, y < 0 ? 0 : y, align, text.size() / 2, text.c_str());
        (void)gxplane_putstr_stained(n, text.c_str());
        break;
      default: {
        size_t bytes = 0;
        (void)gxplane_puttext(n, y, align, text.c_str(), &bytes);
        check(bytes <= text.size());
        break;
      }
    }
    check_plane(n);
    (void)gxplane_erase_region(n, y, x, static_cast<int>(op & 7u) - 3,
                               static_cast<int>(op % 5) - 2);
    check_plane(n);
  }
  check(gxplane_destroy(n) == 0);
  return 0;
}
