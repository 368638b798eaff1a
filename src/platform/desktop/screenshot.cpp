// The whole screen (the root window spans every monitor) read with XGetImage, written as PNG.
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/desktop/commands.h"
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

Result<void> write_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return fail("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return fail("cannot start the PNG encoder");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("PNG encoding failed for " + path);
  }
  png_init_io(png, file.get());
  png_set_compression_level(png, 1);  // screenshots are large; speed matters more than size
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * width * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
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
  XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return fail("cannot read the screen image");
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  const unsigned long rmax = image->red_mask >> rs, gmax = image->green_mask >> gs, bmax = image->blue_mask >> bs;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = static_cast<unsigned char>(rmax ? ((p & image->red_mask) >> rs) * 255 / rmax : 0);
      out[1] = static_cast<unsigned char>(gmax ? ((p & image->green_mask) >> gs) * 255 / gmax : 0);
      out[2] = static_cast<unsigned char>(bmax ? ((p & image->blue_mask) >> bs) * 255 / bmax : 0);
    }
  }
  XDestroyImage(image);
  if (auto written = write_png(path, width, height, rgb); !written) return fail(written.error());
  return to_compact(Json{{"action", "screenshot"}, {"path", path}, {"width", width}, {"height", height}, {"left", attrs.x}, {"top", attrs.y}});
}

}  // namespace kelvarin::desktop
