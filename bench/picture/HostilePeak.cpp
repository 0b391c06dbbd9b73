// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of small hostile files on each road a picture takes: the
// window's conversion (PictureToPpm into "t:temp", then ReadBitmap), the
// window's display raster (as a preview of 2048 pixels a side) and the
// command-line tool's PictureToBitmap. Each decoding runs in a child of its
// own; its peak resident size (ru_maxrss) is compared with the picture the
// road delivers. Files named on the command line are measured instead of the
// built-in ones.
//   hostile_peak [FILE...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/ReadBitmap.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/PictureToPpm.h"
#include "picture/TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}
void Put16(Bytes& b, unsigned v, bool big) {
  b.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v));
  b.push_back(static_cast<std::uint8_t>(big ? v : v >> 8));
}

void PngChunk(Bytes& png, const char* type, const Bytes& data) {
  Put32(png, static_cast<std::uint32_t>(data.size()), true);
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))),
        true);
}

// Rows of zeros (filter byte and samples), deflated as they stream.
Bytes DeflatedZeroRows(std::uint64_t rowBytes, std::uint64_t rows) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<Bytes::value_type> row(rowBytes + 1, 0);
  Bytes out;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::uint64_t y = 0; y <= rows; ++y) {
    const bool last = y == rows;
    z.next_in = row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buffer.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

Bytes Png(std::uint32_t width, std::uint32_t height, int depth, int colourType, const Bytes& idat,
          const std::vector<Bytes>& extra = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  Put32(ihdr, width, true);
  Put32(ihdr, height, true);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  for (const Bytes& text : extra) PngChunk(png, "zTXt", text);
  PngChunk(png, "IDAT", idat);
  PngChunk(png, "IEND", {});
  return png;
}

Bytes TextPng() {
  QByteArray packed = qCompress(QByteArray(7900000, 'a'), 9);
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  text.insert(text.end(), packed.begin() + 4, packed.end());  // qCompress puts the length first
  return Png(8, 8, 8, 2, DeflatedZeroRows(24, 8), std::vector<Bytes>(150, text));
}

Bytes IcoHoldingPng() {
  const Bytes inner = Png(30000, 30000, 8, 6, DeflatedZeroRows(120000, 30000));
  Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  Put32(ico, static_cast<std::uint32_t>(inner.size()), false);
  Put32(ico, 22, false);
  ico.insert(ico.end(), inner.begin(), inner.end());
  return ico;
}

// A 16 x 16 grey progressive JPEG (ImageMagick's) whose frame is patched to
// 65500 x 16000: libjpeg makes up what the scans lack.
Bytes ProgressiveJpeg() {
  const std::string made = std::filesystem::temp_directory_path() / "qf-hostile-small.jpg";
  if (std::system(("convert -size 16x16 xc:gray50 -interlace JPEG " + made).c_str()) != 0) return {};
  std::ifstream in(made, std::ios::binary);
  Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(made);
  for (std::size_t p = 2; p + 9 < jpeg.size(); ++p) {
    if (jpeg[p] == 0xff && jpeg[p + 1] == 0xc2) {
      jpeg[p + 5] = 16000 >> 8;
      jpeg[p + 6] = 16000 & 0xff;
      jpeg[p + 7] = 65500 >> 8;
      jpeg[p + 8] = 65500 & 0xff;
      return jpeg;
    }
  }
  return {};
}

Bytes Iff(int width, int height, int planes, const Bytes& body) {
  Bytes b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20};
  Put16(b, static_cast<unsigned>(width), true);
  Put16(b, static_cast<unsigned>(height), true);
  b.insert(b.end(), {0, 0, 0, 0, static_cast<std::uint8_t>(planes), 0, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0});
  b.insert(b.end(), {'B', 'O', 'D', 'Y'});
  Put32(b, static_cast<std::uint32_t>(body.size()), true);
  b.insert(b.end(), body.begin(), body.end());
  const auto size = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return b;
}

Bytes VdatIff() {
  Bytes body;
  for (int plane = 0; plane < 4; ++plane) {
    body.insert(body.end(), {'V', 'D', 'A', 'T', 0, 0, 0, 4, 0, 3, 0x7f, 0});
  }
  return Iff(65535, 8192, 4, body);
}

Bytes HugeFrameGif() {
  return {'G', 'I',  'F', '8', '9', 'a', 0,    0,    0,    0,    0x80, 0, 0, 0,    0,    0, 255, 255,
          255, 0x2c, 0,   0,   0,   0,   0xff, 0x3f, 0xff, 0x3f, 0,    2, 2, 0x44, 0x01, 0, 0x3b};
}

Bytes EmptyRleBmp() {
  Bytes b = {'B', 'M'};
  Put32(b, 54 + 1024 + 2, false);
  Put32(b, 0, false);
  Put32(b, 54 + 1024, false);
  Put32(b, 40, false);
  Put32(b, 16000, false);
  Put32(b, 16000, false);
  Put16(b, 1, false);
  Put16(b, 8, false);
  Put32(b, 1, false);  // RLE8
  Put32(b, 2, false);
  Put32(b, 2835, false);
  Put32(b, 2835, false);
  Put32(b, 256, false);
  Put32(b, 0, false);
  for (int i = 0; i < 256; ++i)
    b.insert(b.end(),
             {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0});
  b.insert(b.end(), {0, 1});  // end of bitmap
  return b;
}

Bytes BilevelPng() {
  return Png(80000, 80000, 1, 0, DeflatedZeroRows(10000, 80000));
}

struct Road {
  const char* name;
  int (*run)(const char* path);
};

int Convert(const char* path) {
  const int code = quillform::PictureToPpm(path, "t:temp");
  if (code != quillform::kPictureOk) return code;
  std::FILE* in = quillform::OpenForReading("t:temp");
  if (in == nullptr) return 1000;
  quillform::BitmapPtr bitmap;
  const int read = quillform::ReadBitmap(in, 0.5, bitmap);
  std::fclose(in);
  return read == quillform::kReadOk ? 0 : 3000 - read;
}

int Display(const char* path) {
  quillform::DisplayRaster view;
  return quillform::DecodeDisplayRaster(path, view, 2048);
}

int Cli(const char* path) {
  quillform::BitmapPtr bitmap;
  return quillform::PictureToBitmap(path, 0.5, bitmap, 1);
}

void Measure(const std::string& path, const std::filesystem::path& scratch) {
  const Road roads[] = {{"conversion", Convert}, {"display", Display}, {"cli", Cli}};
  std::printf("%-24s %10ju B", std::filesystem::path(path).filename().c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
  for (const Road& road : roads) {
    const pid_t child = ::fork();
    if (child == 0) {
      // A runaway decoder stops at 8 GB, and "t:temp" at 4 GB, not the machine.
      const rlimit memory{8ULL << 30, 8ULL << 30};
      const rlimit file{4ULL << 30, 4ULL << 30};
      ::setrlimit(RLIMIT_AS, &memory);
      ::setrlimit(RLIMIT_FSIZE, &file);
      std::signal(SIGXFSZ, SIG_IGN);
      quillform::SetTempDirBaseForTesting(scratch.string());
      ::_exit(road.run(path.c_str()) & 0xff);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::printf("  %s %7.1f MB (%s%d)", road.name, static_cast<double>(usage.ru_maxrss) / 1024.0,
                WIFEXITED(status) ? "code&255 " : "signal ",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qf-hostile-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  if (files.empty()) {
    const struct {
      const char* name;
      Bytes (*make)();
    } made[] = {{"text.png", TextPng},
                {"icon.ico", IcoHoldingPng},
                {"progressive.jpg", ProgressiveJpeg},
                {"novdat.iff",
                 [] {
                   return Iff(65535, 65535, 1, {0, 0});
                 }},
                {"vdat.iff", VdatIff},
                {"frame.gif", HugeFrameGif},
                {"rle8.bmp", EmptyRleBmp},
                {"bilevel.png", BilevelPng}};
    for (const auto& m : made) {
      const Bytes bytes = m.make();
      const std::string path = (dir / m.name).string();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      files.push_back(path);
    }
  }
  std::printf("peak resident size per road (code & 255: 0 ok, 207 too large, 216 = 2008 damaged)\n");
  for (const std::string& f : files) Measure(f, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
