// Compresses one file of the UI bundle at build time, brotli and gzip at their highest levels,
// so that the server sends the stored bytes and never compresses a file per request.
//
// usage: precompress IN OUT_BR OUT_GZ
#include <brotli/encode.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const char* path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

bool brotli(const std::string& in, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  out.resize(size == 0 ? in.size() + 1024 : size);
  const bool ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT, in.size(),
                            reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return ok;
}

bool gzip(const std::string& in, std::string& out) {
  z_stream z{};
  // 15 + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, in.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: precompress IN OUT_BR OUT_GZ\n");
    return 2;
  }
  std::string in, br, gz;
  if (!read_file(argv[1], in)) {
    std::fprintf(stderr, "precompress: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!brotli(in, br) || !gzip(in, gz)) {
    std::fprintf(stderr, "precompress: cannot compress %s\n", argv[1]);
    return 1;
  }
  if (!write_file(argv[2], br) || !write_file(argv[3], gz)) {
    std::fprintf(stderr, "precompress: cannot write the output of %s\n", argv[1]);
    return 1;
  }
  return 0;
}
