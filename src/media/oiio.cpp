// oiio.cpp: a visual's media state over OpenImageIO: opening a file, decoding its subimages
// one by one into RGBA frames, scaling pixels for resizes and blits, the banner line and
// destruction. Creation and streaming live in oiio-indep.cpp, the table in shim.cpp.
#include "oiio.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "blitset.h"

// The file as its reader reads it, noting every read that asks for bytes past the end. When
// the next subimage is missing, such a read since the last frame tells a file broken off
// inside it from one that ended: readers report a missing subimage alike in both cases.
class watched_file final : public OIIO::Filesystem::IOFile {
 public:
  explicit watched_file(const std::string& name) : IOFile(name, Read) {}
  size_t read(void* buf, size_t size) override { return note(IOFile::read(buf, size), size); }
  size_t pread(void* buf, size_t size, int64_t offset) override {
    return note(IOFile::pread(buf, size, offset), size);
  }
  bool past_end = false;  // a read came up short since the last frame was read

 private:
  size_t note(size_t got, size_t asked) {
    past_end = past_end || got < asked;
    return got;
  }
};

// The media state of a visual.
struct gxvisual_details {
  std::unique_ptr<watched_file> file;       // what image reads through, when its reader takes one;
                                            // declared first, so that it outlives image
  std::unique_ptr<OIIO::ImageInput> image;  // the open file; null for visuals from memory
  pixel_buffer frame{nullptr, free};        // the last decoded frame; data points into it
  std::unique_ptr<OIIO::ImageBuf> ibuf;     // wraps the visual's pixels (or owns a resize's)
  uint64_t framenum = 0;                    // the next subimage to read
  pixel_buffer spare{nullptr, free};        // the next frame is read here, swapped in on success
  size_t framepx = 0;                       // pixels frame holds
  size_t sparepx = 0;                       // pixels spare holds
  int end = 0;  // 0: more subimages may follow; 1: the last one was read; -1: the file broke
                // off inside one. The reader is never asked past the end twice: a second
                // seek there can succeed with a bogus ImageSpec.
};

namespace {

// Runs f; any exception (memory, or anything OpenImageIO throws) becomes fallback, so that
// nothing escapes through the C table. Everything f allocates is held by owners. Unlike the
// core's guarded, it logs nothing: the core's log level is private to the core library.
template <typename T, typename F>
T shielded(T fallback, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// The RGBA layout of every buffer handed to OpenImageIO: 4 channels of 8 bits.
[[nodiscard]] OIIO::ImageSpec rgba_spec(unsigned rows, unsigned cols) {
  return OIIO::ImageSpec(static_cast<int>(cols), static_cast<int>(rows), 4, OIIO::TypeDesc::UINT8);
}

// The pixels of a rows x cols RGBA buffer, 0 when it can't be held: at least one pixel, and
// its bytes within the int range that strides travel in.
[[nodiscard]] size_t frame_pixels(int64_t rows, int64_t cols) {
  if (rows < 1 || cols < 1) {
    return 0;
  }
  const auto px = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
  return px > static_cast<uint64_t>(INT_MAX) / 4 ? 0 : static_cast<size_t>(px);
}

// An image buffer over rows x cols RGBA pixels of someone else's memory, stride bytes a row.
[[nodiscard]] std::unique_ptr<OIIO::ImageBuf> wrap_pixels(const void* px, unsigned rows,
                                                          unsigned cols, size_t stride) {
  return std::make_unique<OIIO::ImageBuf>(rgba_spec(rows, cols), const_cast<void*>(px), 4,
                                          static_cast<OIIO::stride_t>(stride));
}

// An image buffer owning rows x cols RGBA pixels, not zeroed; null when memory runs out
// (the buffer then holds no pixels rather than throwing).
[[nodiscard]] std::unique_ptr<OIIO::ImageBuf> owned_pixels(unsigned rows, unsigned cols) {
  auto buf = std::make_unique<OIIO::ImageBuf>(rgba_spec(rows, cols), OIIO::InitializePixels::No);
  if (buf->localpixels() == nullptr) {
    (void)buf->geterror();
    return nullptr;
  }
  return buf;
}

// A new buffer of (rows / by) x (cols / bx) pixels, each the rounded mean of a whole block of
// by x bx source pixels (src: stride bytes a row); the last partial blocks are left out.
[[nodiscard]] std::unique_ptr<OIIO::ImageBuf> block_average(const uint8_t* src, size_t stride,
                                                            unsigned rows, unsigned cols,
                                                            unsigned by, unsigned bx) {
  const unsigned oh = rows / by;
  const unsigned ow = cols / bx;
  std::unique_ptr<OIIO::ImageBuf> out = owned_pixels(oh, ow);
  if (!out) {
    return nullptr;
  }
  auto* dst = static_cast<uint8_t*>(out->localpixels());
  const auto dstride = static_cast<size_t>(out->scanline_stride());
  const uint32_t count = by * bx;
  std::vector<uint32_t> sums(size_t{ow} * 4);
  for (unsigned oy = 0; oy < oh; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (unsigned k = 0; k < by; ++k) {
      const uint8_t* p = src + (size_t{oy} * by + k) * stride;
      uint32_t* s = sums.data();
      for (unsigned ox = 0; ox < ow; ++ox, s += 4) {
        for (unsigned j = 0; j < bx; ++j, p += 4) {
          s[0] += p[0];
          s[1] += p[1];
          s[2] += p[2];
          s[3] += p[3];
        }
      }
    }
    uint8_t* d = dst + size_t{oy} * dstride;
    for (size_t i = 0; i < sums.size(); ++i) {
      d[i] = static_cast<uint8_t>((sums[i] + count / 2) / count);
    }
  }
  return out;
}

// Below this many target pixels a resize runs on the calling thread: for cell-sized targets
// the worker pool's hand-offs cost more CPU time than they save.
constexpr uint64_t SCALE_ONE_THREAD = 256 * 1024;

// rows x cols RGBA pixels at src (stride bytes a row) scaled to drows x dcols by
// OpenImageIO's resize with its default filter: a new buffer owning its pixels, or null.
// A reduction of 3 or more along an axis first averages whole blocks of two thirds of the
// ratio there, which leaves the filter about 1.5 source pixels per target pixel instead of
// dozens: the same picture within a level on average, at a small part of the cost.
[[nodiscard]] std::unique_ptr<OIIO::ImageBuf> scale_pixels(const uint8_t* src, size_t stride,
                                                           unsigned rows, unsigned cols,
                                                           unsigned drows, unsigned dcols) {
  const auto block = [](unsigned from, unsigned to) {
    return uint64_t{from} >= 3 * uint64_t{to}
               ? static_cast<unsigned>(2 * uint64_t{from} / (3 * uint64_t{to}))
               : 1u;
  };
  const unsigned by = block(rows, drows);
  const unsigned bx = block(cols, dcols);
  std::unique_ptr<OIIO::ImageBuf> from = by > 1 || bx > 1
                                             ? block_average(src, stride, rows, cols, by, bx)
                                             : wrap_pixels(src, rows, cols, stride);
  std::unique_ptr<OIIO::ImageBuf> out = owned_pixels(drows, dcols);
  if (!from || !out) {
    return nullptr;
  }
  const OIIO::ROI roi(0, static_cast<int>(dcols), 0, static_cast<int>(drows), 0, 1, 0, 4);
  const int threads = uint64_t{drows} * dcols < SCALE_ONE_THREAD ? 1 : 0;  // 0: the pool
  if (!OIIO::ImageBufAlgo::resize(*out, *from, "", 0.0f, roi, threads)) {
    (void)out->geterror();
    return nullptr;
  }
  return out;
}

// Rows a frame is read in: the reader converts each band through a buffer of its own, which
// for a whole frame would be as large as the frame again.
constexpr int READ_BAND = 64;

// Reads subimage sub (of dims, 3 or 4 channels) as 8-bit values into out, 4 bytes a pixel,
// band by band. Scanline files are read by scanlines, tiled ones whole.
[[nodiscard]] bool read_frame(OIIO::ImageInput* in, int sub, const OIIO::ImageSpec& dims,
                              uint8_t* out) {
  const int channels = dims.nchannels;
  const auto ystride = static_cast<OIIO::stride_t>(dims.width) * 4;
  if (dims.tile_width != 0) {
    return in->read_image(sub, 0, 0, channels, OIIO::TypeDesc::UINT8, out, 4, ystride);
  }
  for (int y = 0; y < dims.height; y += READ_BAND) {
    const int end = std::min(dims.height, y + READ_BAND);
    if (!in->read_scanlines(sub, 0, dims.y + y, dims.y + end, 0, 0, channels, OIIO::TypeDesc::UINT8,
                            out + static_cast<size_t>(y) * ystride, 4, ystride)) {
      return false;
    }
  }
  return true;
}

// Reads subimage framenum into the spare frame and swaps it in: 0, 1 at the end of the
// file, -1 on failure with the visual as it was.
[[nodiscard]] int decode_next(gxvisual* ncv, gxvisual_details* d) {
  if (d->end != 0) {
    return d->end;
  }
  if (d->framenum > static_cast<uint64_t>(INT_MAX)) {
    d->end = 1;
    return 1;
  }
  const int sub = static_cast<int>(d->framenum);
  const OIIO::ImageSpec dims = d->image->spec_dimensions(sub, 0);
  if (dims.undefined()) {
    // No such subimage: past the last one, or the file broke off inside it.
    d->end = d->file && d->file->past_end ? -1 : 1;
    (void)d->image->geterror();
    return d->end;
  }
  const int channels = dims.nchannels;
  if (channels != 3 && channels != 4) {
    return -1;
  }
  const size_t px = dims.depth == 1 ? frame_pixels(dims.height, dims.width) : 0;
  if (px == 0) {
    return -1;
  }
  if (d->sparepx != px) {
    d->spare.reset(static_cast<uint32_t*>(malloc(px * 4)));
    d->sparepx = d->spare ? px : 0;
    if (!d->spare) {
      return -1;
    }
  }
  const auto rows = static_cast<unsigned>(dims.height);
  const auto cols = static_cast<unsigned>(dims.width);
  auto* out = reinterpret_cast<uint8_t*>(d->spare.get());
  if (!read_frame(d->image.get(), sub, dims, out)) {
    (void)d->image->geterror();
    return -1;
  }
  if (d->file) {
    d->file->past_end = false;  // whatever this frame's reads asked for, it came whole
  }
  if (channels == 3) {
    for (size_t i = 0; i < px; ++i) {
      out[i * 4 + 3] = 0xff;
    }
  }
  auto wrap = wrap_pixels(out, rows, cols, size_t{cols} * 4);
  // Nothing below fails: the new frame replaces the old one as a whole.
  ++d->framenum;
  std::swap(d->frame, d->spare);
  std::swap(d->framepx, d->sparepx);
  if (d->sparepx != px) {
    // Frames of one size share the pair; another size keeps only the frame shown.
    d->spare.reset();
    d->sparepx = 0;
  }
  d->ibuf = std::move(wrap);
  gxvisual_set_data(ncv, d->frame.get(), false);
  ncv->pixy = rows;
  ncv->pixx = cols;
  ncv->rowstride = cols * 4;
  return 0;
}

// Opens the file with the reader its name calls for, through a watched file when that
// reader takes one; any other file (another name, another reader) as OpenImageIO finds it.
// A file of the right kind that its reader refuses is not offered to the others.
[[nodiscard]] std::unique_ptr<OIIO::ImageInput> open_image(const char* filename,
                                                           const OIIO::ImageSpec& config,
                                                           std::unique_ptr<watched_file>* file) {
  std::unique_ptr<OIIO::ImageInput> reader = OIIO::ImageInput::create(filename);
  if (reader && reader->supports("ioproxy") && reader->valid_file(filename)) {
    auto watched = std::make_unique<watched_file>(filename);
    if (watched->opened() && reader->set_ioproxy(watched.get())) {
      OIIO::ImageSpec spec;
      if (!reader->open(filename, spec, config)) {
        (void)reader->geterror();
        return nullptr;
      }
      *file = std::move(watched);
      return reader;
    }
  }
  (void)OIIO::geterror();
  return OIIO::ImageInput::open(filename, &config);
}

// The source rectangle of a blit lies inside the visual's pixels.
[[nodiscard]] bool source_ok(const gxvisual* ncv, const blitterargs* b) {
  return ncv->data != nullptr && ncv->rowstride >= uint64_t{ncv->pixx} * 4 &&
         ncv->rowstride <= INT_MAX && b->begy >= 0 && b->begx >= 0 && b->leny > 0 && b->lenx > 0 &&
         int64_t{b->begy} + b->leny <= int64_t{ncv->pixy} &&
         int64_t{b->begx} + b->lenx <= int64_t{ncv->pixx};
}

}  // namespace

// ==== the media state ====

gxvisual_details* oiio_details_init(void) { return new (std::nothrow) gxvisual_details{}; }

void oiio_details_destroy(gxvisual_details* deets) {
  // Closing a file may call into its reader: nothing it throws gets out.
  (void)shielded(0, [&] {
    delete deets;
    return 0;
  });
}

void oiio_details_seed(gxvisual* ncv) {
  (void)shielded(0, [&] {
    if (ncv == nullptr || ncv->details == nullptr) {
      return 0;
    }
    gxvisual_details* d = ncv->details;
    // The core's new pixels replace the frames, which are never read again.
    d->ibuf.reset();
    d->frame.reset();
    d->spare.reset();
    d->framepx = d->sparepx = 0;
    if (ncv->data != nullptr && ncv->pixy > 0 && ncv->pixx > 0) {
      d->ibuf = wrap_pixels(ncv->data, ncv->pixy, ncv->pixx, ncv->rowstride);
    }
    return 0;
  });
}

void oiio_destroy(gxvisual* ncv) {
  if (ncv == nullptr) {
    return;
  }
  oiio_details_destroy(ncv->details);
  ncv->details = nullptr;
  if (ncv->owndata) {
    free(ncv->data);
  }
  delete ncv;
}

// ==== start-up ====

int oiio_init(int loglevel) {
  (void)loglevel;
  return 0;
}

void oiio_printbanner(fbuf* f) {
  (void)fbuf_printf(f, "openimageio %d.%d.%d\r\n", OIIO_VERSION_MAJOR, OIIO_VERSION_MINOR,
                    OIIO_VERSION_PATCH);
}

// ==== files and frames ====

gxvisual* oiio_from_file(const char* filename) {
  if (filename == nullptr) {
    return nullptr;
  }
  return shielded<gxvisual*>(nullptr, [&]() -> gxvisual* {
    std::unique_ptr<gxvisual, void (*)(gxvisual*)> ncv(oiio_create(), oiio_destroy);
    if (!ncv) {
      return nullptr;
    }
    // Alpha as stored: the PNG and TIFF readers would otherwise premultiply it, and visuals
    // hold straight RGBA.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    ncv->details->image = open_image(filename, config, &ncv->details->file);
    if (!ncv->details->image) {
      (void)OIIO::geterror();  // the reason stays unlogged: the null result says it
      return nullptr;
    }
    if (oiio_decode(ncv.get()) != 0) {
      return nullptr;
    }
    return ncv.release();
  });
}

int oiio_decode(gxvisual* ncv) {
  if (ncv == nullptr || ncv->details == nullptr || !ncv->details->image) {
    return -1;
  }
  return shielded(-1, [&] { return decode_next(ncv, ncv->details); });
}

int oiio_decode_loop(gxvisual* ncv) {
  const int r = oiio_decode(ncv);
  if (r != 1) {
    return r;
  }
  // Back to the first subimage, read forward again.
  gxvisual_details* d = ncv->details;
  d->framenum = 0;
  d->end = 0;
  return oiio_decode(ncv) == 0 ? 1 : -1;
}

// ==== scaling ====

int oiio_resize(gxvisual* ncv, unsigned rows, unsigned cols) {
  if (ncv == nullptr || ncv->data == nullptr || frame_pixels(rows, cols) == 0 ||
      ncv->rowstride < uint64_t{ncv->pixx} * 4 || ncv->rowstride > INT_MAX) {
    return -1;
  }
  if (ncv->pixy == rows && ncv->pixx == cols) {
    return 0;
  }
  return shielded(-1, [&] {
    if (ncv->details == nullptr) {
      // Made before the media table was installed: the state that will own the pixels.
      ncv->details = oiio_details_init();
      if (ncv->details == nullptr) {
        return -1;
      }
    }
    std::unique_ptr<OIIO::ImageBuf> scaled =
        scale_pixels(reinterpret_cast<const uint8_t*>(ncv->data), ncv->rowstride, ncv->pixy,
                     ncv->pixx, rows, cols);
    if (!scaled) {
      return -1;
    }
    gxvisual_set_data(ncv, static_cast<uint32_t*>(scaled->localpixels()), false);
    ncv->pixy = rows;
    ncv->pixx = cols;
    ncv->rowstride = static_cast<unsigned>(scaled->scanline_stride());
    ncv->details->ibuf = std::move(scaled);
    return 0;
  });
}

int oiio_blit(gxvisual* ncv, unsigned rows, unsigned cols, gxplane* n, const blitset* bset,
              const blitterargs* bargs) {
  if (ncv == nullptr || bset == nullptr || bargs == nullptr || !source_ok(ncv, bargs) ||
      frame_pixels(rows, cols) == 0) {
    return -1;
  }
  if (rows == static_cast<unsigned>(bargs->leny) && cols == static_cast<unsigned>(bargs->lenx)) {
    // At its own size the rectangle is blitted where it lies.
    return oiio_blit_dispatch(n, bset, static_cast<int>(ncv->rowstride), ncv->data,
                              static_cast<int>(rows), static_cast<int>(cols), bargs);
  }
  return shielded(-1, [&] {
    // Only the source rectangle is scaled; the blitter then reads the copy from its origin.
    const uint8_t* origin = reinterpret_cast<const uint8_t*>(ncv->data) +
                            size_t(bargs->begy) * ncv->rowstride + size_t(bargs->begx) * 4;
    const std::unique_ptr<OIIO::ImageBuf> scaled =
        scale_pixels(origin, ncv->rowstride, static_cast<unsigned>(bargs->leny),
                     static_cast<unsigned>(bargs->lenx), rows, cols);
    if (!scaled) {
      return -1;
    }
    blitterargs b = *bargs;
    b.begy = 0;
    b.begx = 0;
    b.leny = static_cast<int>(rows);
    b.lenx = static_cast<int>(cols);
    return oiio_blit_dispatch(n, bset, static_cast<int>(scaled->scanline_stride()),
                              scaled->localpixels(), b.leny, b.lenx, &b);
  });
}
