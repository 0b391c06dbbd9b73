// SPDX-License-Identifier: GPL-3.0-or-later
// Every road a picture takes (the "t:temp" PPM and the bitmap the reader
// makes of it, the command line's bitmap on one and on several threads, the
// display raster at full and reduced size, on its own and from the
// conversion), hashed for the whole corpus and a few generated pictures, and
// compared with hashes recorded from the code before the picture stages were
// split apart. A change to any pixel of any road shows here as the file and
// the road that differ.
//
// QUILLFORM_WRITE_ROAD_HASHES=FILE writes the table afresh instead.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "bitmap/ReadBitmap.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/PictureToPpm.h"

namespace quillform {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Turns each picture into one line of text hashes and compares that line with the recorded one.
// The test gathers generated and corpus pictures into a map from name to path, and Roads takes
// each through the conversions and decoders. Fnv does the hashing: it folds bytes one by one into
// h, and a caller passes an earlier result as h to chain several buffers into one value. Roads
// reuses one PPM name in the scratch folder, so pictures go through one at a time.
std::uint64_t Fnv(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ULL) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

std::string Hex(std::uint64_t h) {
  // Sixteen zero-padded digits and the closing NUL fill the 17 bytes exactly.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string BitmapHash(int code, const potrace_bitmap_t* bm) {
  // A failure still leaves a comparable field, such as "-3:-", so a changed error code shows up
  // too.
  if (code < 0 || bm == nullptr) return std::to_string(code) + ":-";
  std::uint64_t h = Fnv(&bm->w, sizeof bm->w);
  h = Fnv(&bm->h, sizeof bm->h, h);
  // dy counts words per row, so the hash takes in whole rows, including any bits past the width in
  // the last word.
  h = Fnv(bm->map, static_cast<std::size_t>(bm->dy) * static_cast<std::size_t>(bm->h) * sizeof(potrace_word),
          h);
  return std::to_string(code) + ":" + Hex(h);
}

std::string RasterHash(int code, const DisplayRaster& view) {
  if (view.empty()) return std::to_string(code) + ":-";
  const std::int32_t sizes[4] = {view.width, view.height, view.source_width, view.source_height};
  // The sizes are hashed first and seed the pixel hash, so the same bytes in another shape, say
  // 20x10 instead of 10x20, give another value.
  return std::to_string(code) + ":" + Hex(Fnv(view.pixels.get(), view.sizeBytes(), Fnv(sizes, sizeof sizes)));
}

// One line of hashes for the file at path.
std::string Roads(const test::ScratchDir& dir, const std::string& path) {
  std::ostringstream line;
  const std::string ppm = dir.File("road.ppm");
  // Without this, a conversion that writes nothing would be hashed with the previous picture's
  // PPM.
  fs::remove(ppm);
  const int ppmCode = PictureToPpm(path.c_str(), ppm.c_str());
  const Bytes ppmBytes = test::ReadAll(ppm);
  line << ppmCode << ":" << Hex(Fnv(ppmBytes.data(), ppmBytes.size()));
  if (std::FILE* f = std::fopen(ppm.c_str(), "rb")) {
    BitmapPtr read;
    const int code = ReadBitmap(f, 0.5, read);
    std::fclose(f);
    line << " " << BitmapHash(code, read.get());
  } else {
    line << " none";
  }
  for (const int threads : {1, 3}) {
    BitmapPtr bitmap;
    const int code = PictureToBitmap(path.c_str(), 0.5, bitmap, threads);
    // BitmapHash takes a negative code for failure, so a positive failure code is negated: 3
    // becomes "-3:-".
    line << " " << BitmapHash(code == kPictureOk ? 0 : -code, bitmap.get());
  }
  for (const int side : {0, 40}) {
    DisplayRaster view;
    // The hash sees the filled view because the decoding, an argument of the call, finishes before
    // RasterHash starts reading.
    line << " " << RasterHash(DecodeDisplayRaster(path.c_str(), view, side), view);
    DisplayRaster hooked;
    {
      // The conversion overwrites road.ppm, whose bytes were hashed above, and must run before
      // Finish is asked for the code.
      DisplayFromConversion hook(path, hooked, side);
      (void)PictureToPpm(path.c_str(), ppm.c_str(), &hook);
      line << " " << RasterHash(hook.Finish(), hooked);
    }
  }
  return line.str();
}

std::string Save(const test::ScratchDir& dir, const char* name, const QImage& image, const char* format) {
  const std::string path = dir.File(name);
  // A failed save is reported but the path is still returned, so the remaining pictures are tried.
  EXPECT_TRUE(image.save(QString::fromStdString(path), format)) << name;
  return path;
}

// Pictures of the kinds the corpus holds few of, made the same way each run.
std::map<std::string, std::string> Generated(const test::ScratchDir& dir) {
  std::map<std::string, std::string> files;
  const int w = 131;
  const int h = 77;
  QImage palette(w, h, QImage::Format_Indexed8);
  QList<QRgb> table;
  // The first 20 entries are not fully opaque: alpha climbs from 0 in steps of 12 to 228.
  for (int i = 0; i < 200; ++i) table.append(qRgba(i, 255 - i, (i * 7) & 255, i < 20 ? i * 12 : 255));
  palette.setColorTable(table);
  QImage mono(w, h, QImage::Format_Mono);
  mono.setColorTable({qRgb(250, 240, 10), qRgb(3, 60, 9)});
  QImage grey(w, h, QImage::Format_Grayscale8);
  QImage deep(w, h, QImage::Format_RGBA64);
  QImage rgba(w, h, QImage::Format_ARGB32);
  QImage rgb(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = (x * 3 + y * 5) & 255;
      // Indexes run from 0 to 209 but the table has 200 colours, so 200 to 209 name none.
      palette.scanLine(y)[x] = static_cast<uchar>((x + 2 * y) % 210);  // some beyond the table
      mono.setPixel(x, y, static_cast<uint>(((x / 3) ^ (y / 2)) & 1));
      grey.setPixel(x, y, qRgb(v, v, v));
      // The casts keep the low 16 bits: v = 255 gives 65538, stored as 2. Red and green stay
      // within range, at most 65000 and 60800.
      deep.setPixelColor(
          x, y,
          QColor::fromRgba64(static_cast<quint16>(x * 500), static_cast<quint16>(y * 800),
                             static_cast<quint16>(v * 257 + 3), static_cast<quint16>((x * y * 37) & 0xffff)));
      rgba.setPixel(x, y, qRgba(v, x, y, (x * 9 + y) & 255));
      rgb.setPixel(x, y, qRgb(x, v, y * 3));
    }
  }
  files["gen:palette.png"] = Save(dir, "palette.png", palette, "png");
  files["gen:mono.png"] = Save(dir, "mono.png", mono, "png");
  files["gen:mono.bmp"] = Save(dir, "mono.bmp", mono, "bmp");
  files["gen:grey.png"] = Save(dir, "grey.png", grey, "png");
  files["gen:deep.png"] = Save(dir, "deep.png", deep, "png");
  files["gen:rgba.png"] = Save(dir, "rgba.png", rgba, "png");
  files["gen:rgb32.bmp"] = Save(dir, "rgb32.bmp", rgb, "bmp");
  files["gen:rgba.tif"] =
      Save(dir, "rgba.tif", rgba.convertToFormat(QImage::Format_ARGB32_Premultiplied), "tif");
  // Tall enough for the command line to cut it into bands.
  QImage tall(37, 900, QImage::Format_ARGB32);
  for (int y = 0; y < tall.height(); ++y) {
    for (int x = 0; x < tall.width(); ++x)
      tall.setPixel(x, y, qRgba((x * y) & 255, y & 255, x * 6, (y * 3 + x) & 255));
  }
  files["gen:tall.png"] = Save(dir, "tall.png", tall, "png");
  const std::string paletteBmp =
      Save(dir, "palette.bmp", palette.convertToFormat(QImage::Format_Indexed8), "bmp");
  Bytes bmp = test::ReadAll(paletteBmp);
  // Two thirds of the file reaches past the header and colour table, so the cut falls among the
  // pixel rows. Only this cut copy enters the map, not palette.bmp.
  bmp.resize(bmp.size() * 2 / 3);
  files["gen:cut.bmp"] = dir.File("cut.bmp");
  test::WriteAll(files["gen:cut.bmp"], bmp);
  return files;
}

fs::path FixturePath() {
  // The path is fixed at compile time, so the source tree must still be there when the test runs.
  return fs::path(__FILE__).parent_path() / "data" / "road_hashes.txt";
}

TEST(PictureRoads, EveryRoadGivesTheRecordedBytes) {
  QF_REQUIRE_CORPUS("png");
  test::ScratchDir dir;
  std::map<std::string, std::string> files = Generated(dir);
  for (const auto& entry : fs::recursive_directory_iterator(test::CorpusDir("."))) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md" || entry.path().extension() == ".txt")
      continue;
    // Keys are relative to the corpus, so the recorded names hold wherever it is stored.
    files[fs::relative(entry.path(), test::CorpusDir(".")).lexically_normal().string()] =
        entry.path().string();
  }
  std::map<std::string, std::string> now;
  for (const auto& [name, path] : files) now[name] = Roads(dir, path);

  if (const char* out = std::getenv("QUILLFORM_WRITE_ROAD_HASHES")) {
    std::ofstream file(out);
    // The map is sorted by name, so a fresh table keeps a steady line order.
    for (const auto& [name, line] : now) file << name << " " << line << "\n";
    GTEST_SKIP() << "hashes written to " << out;
  }
  std::ifstream fixture(FixturePath());
  ASSERT_TRUE(fixture) << FixturePath();
  std::map<std::string, std::string> recorded;
  for (std::string text; std::getline(fixture, text);) {
    // The name ends at the first space, so a picture's name must not contain one; the rest of the
    // line is its hashes.
    const auto space = text.find(' ');
    recorded[text.substr(0, space)] = text.substr(space + 1);
  }
  for (const auto& [name, line] : now) {
    const auto it = recorded.find(name);
    if (it == recorded.end()) {
      ADD_FAILURE() << name << " has no recorded hashes";
      continue;
    }
    EXPECT_EQ(line, it->second) << name;
  }
  // Names without a record have failed above; this catches the reverse, a recorded picture that is
  // no longer there.
  EXPECT_EQ(now.size(), recorded.size());
}

}  // namespace
}  // namespace quillform
