// The whole screen (the root window spans every monitor), written as PNG. The image comes through
// shared memory (MIT-SHM) when the X server offers it, else by XGetImage; pixels are converted a
// whole row at a time and each row goes to the encoder as it is made.
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <png.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/desktop/commands.h"
#include "support/lazy_library.h"
#include "platform/desktop/x11_display.h"

namespace kelvarin::desktop {

namespace {

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// A screen image fetched through a shared memory segment; the segment is gone when this is.
class SharedImage {
 public:
  SharedImage(Display* d, Window root, const XWindowAttributes& attrs) : display_(d) {
    if (!XShmQueryExtension(d)) return;
    image_ = XShmCreateImage(d, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, nullptr, &info_,
                             static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height));
    if (!image_) return;
    info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    // Marked for removal at once: the segment then ends with the last detach, even on a crash.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
      info_.shmaddr = image_->data = nullptr;
      return;
    }
    info_.readOnly = False;
    // A server that cannot attach (another host, another IPC namespace) reports an error
    // asynchronously: catch it instead of letting Xlib end the process.
    failed_ = false;
    XErrorHandler previous = XSetErrorHandler(&SharedImage::on_error);
    const bool attached = XShmAttach(d, &info_);
    XSync(d, False);
    if (attached && !failed_) {
      attached_ = true;
      ok_ = XShmGetImage(d, root, image_, 0, 0, AllPlanes);
      XSync(d, False);
      ok_ = ok_ && !failed_;
    }
    XSetErrorHandler(previous);
  }
  ~SharedImage() {
    if (attached_) XShmDetach(display_, &info_);
    if (image_) {
      image_->data = nullptr;  // the segment is not Xlib's to free
      XDestroyImage(image_);
    }
    if (info_.shmaddr) shmdt(info_.shmaddr);
  }
  XImage* get() const { return ok_ ? image_ : nullptr; }

 private:
  static int on_error(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  Display* display_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  bool ok_ = false;
};

// One row of the image as 8-bit RGB.
class RowConverter {
 public:
  explicit RowConverter(const XImage* image)
      : image_(image),
        rs_(shift_of(image->red_mask)),
        gs_(shift_of(image->green_mask)),
        bs_(shift_of(image->blue_mask)),
        rmax_(image->red_mask >> rs_),
        gmax_(image->green_mask >> gs_),
        bmax_(image->blue_mask >> bs_),
        // The usual true-colour layout: 8 bits a channel in a 32-bit pixel of this machine's order.
        direct_(image->bits_per_pixel == 32 && rmax_ == 255 && gmax_ == 255 && bmax_ == 255 &&
                image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst)) {}

  void convert(int y, unsigned char* out) const {
    const int width = image_->width;
    if (direct_) {
      const char* row = image_->data + static_cast<size_t>(y) * image_->bytes_per_line;
      for (int x = 0; x < width; ++x, out += 3) {
        uint32_t p;
        std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
        out[0] = static_cast<unsigned char>(p >> rs_);
        out[1] = static_cast<unsigned char>(p >> gs_);
        out[2] = static_cast<unsigned char>(p >> bs_);
      }
      return;
    }
    for (int x = 0; x < width; ++x, out += 3) {
      const unsigned long p = XGetPixel(const_cast<XImage*>(image_), x, y);
      out[0] = scale(p, image_->red_mask, rs_, rmax_);
      out[1] = scale(p, image_->green_mask, gs_, gmax_);
      out[2] = scale(p, image_->blue_mask, bs_, bmax_);
    }
  }

 private:
  static unsigned char scale(unsigned long p, unsigned long mask, int shift, unsigned long max) {
    return static_cast<unsigned char>(max ? ((p & mask) >> shift) * 255 / max : 0);
  }
  const XImage* image_;
  int rs_, gs_, bs_;
  unsigned long rmax_, gmax_, bmax_;
  bool direct_;
};

// The libpng functions used here, loaded by this command alone.
struct Png {
  KELVARIN_LAZY_FUNCTION(png_create_info_struct);
  KELVARIN_LAZY_FUNCTION(png_create_write_struct);
  KELVARIN_LAZY_FUNCTION(png_destroy_write_struct);
  KELVARIN_LAZY_FUNCTION(png_init_io);
  KELVARIN_LAZY_FUNCTION(png_set_IHDR);
  KELVARIN_LAZY_FUNCTION(png_set_compression_level);
  KELVARIN_LAZY_FUNCTION(png_set_longjmp_fn);
  KELVARIN_LAZY_FUNCTION(png_write_end);
  KELVARIN_LAZY_FUNCTION(png_write_info);
  KELVARIN_LAZY_FUNCTION(png_write_row);
};

const Png* libpng() {
  static Png p;
  static const bool ok =
      load_functions("libpng16.so.16",
                     {KELVARIN_LAZY_SLOT(p, png_create_info_struct), KELVARIN_LAZY_SLOT(p, png_create_write_struct),
                      KELVARIN_LAZY_SLOT(p, png_destroy_write_struct), KELVARIN_LAZY_SLOT(p, png_init_io),
                      KELVARIN_LAZY_SLOT(p, png_set_IHDR), KELVARIN_LAZY_SLOT(p, png_set_compression_level),
                      KELVARIN_LAZY_SLOT(p, png_set_longjmp_fn), KELVARIN_LAZY_SLOT(p, png_write_end),
                      KELVARIN_LAZY_SLOT(p, png_write_info), KELVARIN_LAZY_SLOT(p, png_write_row)})
          .has_value();
  return ok ? &p : nullptr;
}

Result<void> write_png(const std::string& path, const XImage* image) {
  const Png* p = libpng();
  if (!p) return fail("cannot load the PNG encoder (libpng16.so.16)");
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return fail("cannot write " + path);
  png_structp png = p->png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? p->png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    p->png_destroy_write_struct(&png, &info);
    return fail("cannot start the PNG encoder");
  }
  const int width = image->width, height = image->height;
  const RowConverter converter(image);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  // What png_jmpbuf() expands to, through the loaded library.
  if (setjmp(*p->png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
    p->png_destroy_write_struct(&png, &info);
    return fail("PNG encoding failed for " + path);
  }
  p->png_init_io(png, file.get());
  p->png_set_compression_level(png, 1);  // screenshots are large; speed matters more than size
  p->png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                  PNG_FILTER_TYPE_DEFAULT);
  p->png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    converter.convert(y, row.data());
    p->png_write_row(png, row.data());
  }
  p->png_write_end(png, nullptr);
  p->png_destroy_write_struct(&png, &info);
  return {};
}

}  // namespace

CommandResult screenshot_command(const std::string& path) {
  XDisplay display;
  if (!display.ok()) return fail(display.open_error());
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, root, &attrs)) return fail("cannot read the size of the screen");
  const int width = attrs.width, height = attrs.height;
  SharedImage shared(d, root, attrs);
  XImage* copied = nullptr;
  const XImage* image = shared.get();
  if (!image) {
    copied = XGetImage(d, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!copied) return fail("cannot read the screen image");
    image = copied;
  }
  auto written = write_png(path, image);
  if (copied) XDestroyImage(copied);
  if (!written) return fail(written.error());
  return to_compact(Json{{"action", "screenshot"},
                         {"path", path},
                         {"width", width},
                         {"height", height},
                         {"left", attrs.x},
                         {"top", attrs.y}});
}

}  // namespace kelvarin::desktop
