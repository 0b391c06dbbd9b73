// SPDX-License-Identifier: GPL-3.0-or-later
// The readers against decoders we did not write: PNM fixtures made and dumped
// by netpbm at test time, and the BMP Suite decoded by netpbm's bmptopnm.
#include "ReadTestSupport.h"
#include "bitmap/ReadBitmap.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace quillform::test {
namespace {

namespace fs = std::filesystem;

// Skips the test unless every tool is installed.
#define REQUIRE_TOOLS(...)                                  \
  for (const char* tool : {__VA_ARGS__}) {                  \
    if (!ToolInstalled(tool)) {                             \
      GTEST_SKIP() << tool << " (netpbm) is not installed"; \
    }                                                       \
  }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quillform-bitmap-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a shell command in dir; true on exit status 0.
bool RunIn(const fs::path& dir, const std::string& command) {
  return std::system(("cd '" + dir.string() + "' && (" + command + ") 2>/dev/null").c_str()) == 0;
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture as samples: rows top first, each pixel's samples in a row.
struct Samples {
  int w = 0;
  int h = 0;
  int depth = 0;  // samples per pixel
  std::vector<std::vector<long>> rows;
};

// pamtable's dump: one line per row, samples split by blanks (and pixels by
// '|' when they have several samples).
Samples ParsePamtable(const std::string& text, int depth) {
  Samples s;
  s.depth = depth;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::replace(line.begin(), line.end(), '|', ' ');
    std::vector<long> row;
    std::istringstream values(line);
    long v = 0;
    while (values >> v) row.push_back(v);
    s.w = static_cast<int>(row.size()) / depth;
    s.rows.push_back(row);
  }
  s.h = static_cast<int>(s.rows.size());
  return s;
}

// Plain PPM text ("P3", no comments, as pnmtoplainpnm writes it).
Samples ParsePlainPpm(const std::string& text, long& maxval) {
  Samples s;
  std::istringstream in(text);
  std::string magic;
  in >> magic >> s.w >> s.h >> maxval;
  if (magic != "P3") return {};
  s.depth = 3;
  for (int y = 0; y < s.h; ++y) {
    std::vector<long> row(static_cast<std::size_t>(s.w) * 3);
    for (long& v : row) in >> v;
    s.rows.push_back(row);
  }
  return s;
}

// Compares a bitmap with a black/white decision per reference pixel.
template <typename IsBlack>
void ExpectSamePixels(const std::string& what, const potrace_bitmap_t& bm, const Samples& ref,
                      IsBlack is_black) {
  ASSERT_EQ(bm.w, ref.w) << what;
  ASSERT_EQ(bm.h, ref.h) << what;
  int mismatches = 0;
  for (int row = 0; row < ref.h; ++row) {
    for (int x = 0; x < ref.w; ++x) {
      const long* px = &ref.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(x * ref.depth)];
      const bool want = is_black(px);
      if (GetPixel(bm, x, ref.h - 1 - row) != want && ++mismatches <= 5) {
        ADD_FAILURE() << what << ": pixel (" << x << ", row " << row << " from the top) should be "
                      << (want ? "black" : "white");
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

BitmapPtr ReadFile(const fs::path& path, double threshold, int& result) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  BitmapPtr bm;
  result = file ? ReadBitmap(file.get(), threshold, bm) : -100;
  return bm;
}

struct PnmFixture {
  const char* file;
  const char* magic;
  long maxval;  // 0 for bitmaps
};

// Every PNM form, made by netpbm, read at two thresholds and compared with
// pamtable's dump thresholded by the same rule.
TEST(PnmConformance, AllSixFormsMatchNetpbm) {
  REQUIRE_TOOLS("pgmramp", "pamdepth", "pnmtoplainpnm", "pamtable", "rgb3toppm", "pgmtopbm");
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(
      RunIn(dir.path(),
            "pgmramp -diagonal 37 23 > grey.pgm && pamdepth 1000 grey.pgm > grey1000.pgm && "
            "pnmtoplainpnm grey1000.pgm > plaingrey.pgm && "
            "pgmramp -lr 37 23 > r && pgmramp -tb 37 23 > g && pgmramp -rectangle 37 23 > b && "
            "rgb3toppm r g b > colour.ppm && pamdepth 65535 colour.ppm > colour65535.ppm && "
            "pamdepth 200 colour.ppm > colour200.ppm && pnmtoplainpnm colour200.ppm > plaincolour.ppm && "
            "pgmtopbm -threshold -value 0.4 grey.pgm > bw.pbm && pnmtoplainpnm bw.pbm > plainbw.pbm"));
  const PnmFixture fixtures[] = {
      {"grey.pgm", "P5", 255},          {"grey1000.pgm", "P5", 1000},
      {"plaingrey.pgm", "P2", 1000},    {"colour.ppm", "P6", 255},
      {"colour65535.ppm", "P6", 65535}, {"colour200.ppm", "P6", 200},
      {"plaincolour.ppm", "P3", 200},   {"bw.pbm", "P4", 0},
      {"plainbw.pbm", "P1", 0},
  };
  for (const PnmFixture& f : fixtures) {
    const fs::path path = dir.path() / f.file;
    ASSERT_EQ(Slurp(path).substr(0, 2), f.magic) << f.file;
    ASSERT_TRUE(RunIn(dir.path(), std::string("pamtable ") + f.file + " > dump.txt")) << f.file;
    const int depth = f.magic[1] == '3' || f.magic[1] == '6' ? 3 : 1;
    const Samples ref = ParsePamtable(Slurp(dir.path() / "dump.txt"), depth);
    for (double threshold : {0.5, 0.3}) {
      int result = 0;
      BitmapPtr bm = ReadFile(path, threshold, result);
      ASSERT_EQ(result, kReadOk) << f.file;
      const double m = static_cast<double>(f.maxval);
      ExpectSamePixels(std::string(f.file) + " at " + std::to_string(threshold), *bm, ref,
                       [&](const long* px) {
                         if (f.maxval == 0) return px[0] == 0;  // pamtable: 0 is black in a bitmap
                         if (ref.depth == 1) return !(static_cast<double>(px[0]) > threshold * m);
                         return !(static_cast<double>(px[0] + px[1] + px[2]) > (threshold * 3) * m);
                       });
    }
  }
}

fs::path CorpusDir() {
  return fs::path(QUILLFORM_CORPUS_DIR) / "bmp";
}

#define REQUIRE_CORPUS()                                                                      \
  if (!fs::is_directory(CorpusDir())) {                                                       \
    GTEST_SKIP() << "BMP Suite not found at " << CorpusDir().string()                         \
                 << " (the third-party corpus lives beside the project in ../shared/corpus)"; \
  }

std::vector<fs::path> BmpFiles(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(CorpusDir() / folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".bmp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// For a 1-bit file: the channel sums of palette entries 0 and 1, from the raw
// header (info header size at 14, table right after the info header).
bool PaletteSums(const std::string& bytes, std::array<long, 2>& sums, std::array<long, 6>& colours) {
  if (bytes.size() < 18) return false;
  const auto at = [&](std::size_t i) { return static_cast<long>(static_cast<unsigned char>(bytes[i])); };
  const long info = at(14) | at(15) << 8 | at(16) << 16 | at(17) << 24;
  const std::size_t entry = info == 12 ? 3 : 4;
  const std::size_t table = 14 + static_cast<std::size_t>(info);
  if (bytes.size() < table + 2 * entry) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t e = table + i * entry;
    colours[i * 3 + 0] = at(e + 2);  // red, green, blue
    colours[i * 3 + 1] = at(e + 1);
    colours[i * 3 + 2] = at(e);
    sums[i] = at(e) + at(e + 1) + at(e + 2);
  }
  return true;
}

// Files of the good set that the reader refuses by design, with the message.
const std::map<std::string, const char*>& GoodButRefused() {
  static const std::map<std::string, const char*> refused = {
      {"rgb16.bmp", kBmp16Bit},
      {"rgb16-565.bmp", kInvalidBmp},     // 16-bit with channel masks
      {"rgb16-565pal.bmp", kInvalidBmp},  // the same with a palette
      {"rgb16bfdef.bmp", kInvalidBmp},
      // Channel masks after a 40-byte header: masks are taken only from the
      // 108- and 124-byte headers.
      {"rgb32bf.bmp", kInvalidBmp},
      {"rgb32bfdef.bmp", kInvalidBmp},
  };
  return refused;
}

TEST(BmpConformance, GoodFilesMatchBmptopnm) {
  REQUIRE_CORPUS();
  REQUIRE_TOOLS("bmptopnm", "ppmtoppm", "pnmtoplainpnm");
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  int compared = 0;
  for (const fs::path& path : BmpFiles("g")) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    int result = 0;
    BitmapPtr bm = ReadFile(path, 0.5, result);
    const auto refused = GoodButRefused().find(name);
    if (refused != GoodButRefused().end()) {
      EXPECT_EQ(result, kReadFormatError);
      EXPECT_STREQ(ReadError, refused->second);
      continue;
    }
    ASSERT_EQ(result, kReadOk) << ReadResultText(result);
    ASSERT_TRUE(RunIn(dir.path(), "bmptopnm '" + path.string() + "' | ppmtoppm | pnmtoplainpnm > ref.ppm"));
    long maxval = 0;
    const Samples ref = ParsePlainPpm(Slurp(dir.path() / "ref.ppm"), maxval);
    ASSERT_EQ(maxval, 255);
    const std::string bytes = Slurp(path);
    const bool one_bit = bytes.size() > 30 && (bytes[14] == 12 ? bytes[24] : bytes[28]) == 1;
    std::array<long, 2> sums{};
    std::array<long, 6> colours{};
    if (one_bit) {
      ASSERT_TRUE(PaletteSums(bytes, sums, colours));
    }
    ExpectSamePixels(name, *bm, ref, [&](const long* px) {
      if (!one_bit) return !(static_cast<double>(px[0] + px[1] + px[2]) > (0.5 * 3) * 255);
      // The darker of colours 0 and 1 is black, colour 1 on equal sums.
      const bool is_colour1 = px[0] == colours[3] && px[1] == colours[4] && px[2] == colours[5];
      return sums[0] < sums[1] ? !is_colour1 : is_colour1;
    });
    ++compared;
  }
  EXPECT_GT(compared, 15);
}

// The width and the height's magnitude as the file's info header states them.
bool HeaderSize(const std::string& bytes, long& w, long& h) {
  if (bytes.size() < 26) return false;
  const auto at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  const auto le = [&](std::size_t i, int n) {
    std::uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | at(i + static_cast<std::size_t>(k));
    return v;
  };
  if (le(14, 4) == 12) {
    w = le(18, 2);
    h = le(20, 2);
  } else {
    w = static_cast<std::int32_t>(le(18, 4));
    h = std::labs(static_cast<std::int32_t>(le(22, 4)));
  }
  return true;
}

// Questionable and bad files: the answer each one must get (never a crash or
// a hang), and a bitmap of the size its header states.
TEST(BmpConformance, QuestionableAndBadFilesGetTheirAnswer) {
  REQUIRE_CORPUS();
  struct Answer {
    int result;
    const char* error = nullptr;
  };
  const Answer ok{kReadOk}, cut{kReadTruncated}, invalid{kReadFormatError, kInvalidBmp};
  // Refused: 16-bit pictures, channel masks after a short header, JPEG, PNG and
  // 24-bit run-length compression, 64-bit pixels, forged sizes. Cut: files that
  // end inside their pixels.
  const std::map<std::string, Answer> answers = {
      {"q/pal1huffmsb.bmp", invalid},
      {"q/pal1p1.bmp", ok},
      {"q/pal2.bmp", ok},
      {"q/pal2color.bmp", ok},
      {"q/pal4rlecut.bmp", ok},
      {"q/pal4rletrns.bmp", ok},
      {"q/pal8offs.bmp", ok},
      {"q/pal8os2-hs.bmp", ok},
      {"q/pal8os2-sz.bmp", ok},
      {"q/pal8os2sp.bmp", cut},
      {"q/pal8os2v2-16.bmp", invalid},
      {"q/pal8os2v2-40sz.bmp", ok},
      {"q/pal8os2v2-sz.bmp", ok},
      {"q/pal8os2v2.bmp", ok},
      {"q/pal8oversizepal.bmp", ok},
      {"q/pal8rlecut.bmp", ok},
      {"q/pal8rletrns.bmp", ok},
      {"q/rgb16-231.bmp", invalid},
      {"q/rgb16-3103.bmp", invalid},
      {"q/rgb16faketrns.bmp", {kReadFormatError, kBmp16Bit}},
      {"q/rgb24jpeg.bmp", invalid},
      {"q/rgb24largepal.bmp", ok},
      {"q/rgb24lprof.bmp", ok},
      {"q/rgb24png.bmp", invalid},
      {"q/rgb24prof.bmp", ok},
      {"q/rgb24prof2.bmp", ok},
      {"q/rgb24rle24.bmp", invalid},
      {"q/rgb32-111110.bmp", invalid},
      {"q/rgb32-7187.bmp", invalid},
      {"q/rgb32-xbgr.bmp", ok},
      {"q/rgb32fakealpha.bmp", ok},
      {"q/rgb32h52.bmp", invalid},
      {"q/rgba16-1924.bmp", invalid},
      {"q/rgba16-4444.bmp", invalid},
      {"q/rgba16-5551.bmp", invalid},
      {"q/rgba32-1.bmp", ok},
      {"q/rgba32-1010102.bmp", ok},
      {"q/rgba32-2.bmp", ok},
      {"q/rgba32-61754.bmp", ok},
      {"q/rgba32-81284.bmp", ok},
      {"q/rgba32abf.bmp", invalid},
      {"q/rgba32h56.bmp", invalid},
      {"q/rgba64.bmp", invalid},
      {"b/badbitcount.bmp", invalid},
      {"b/badbitssize.bmp", ok},
      {"b/baddens1.bmp", ok},
      {"b/baddens2.bmp", ok},
      {"b/badfilesize.bmp", ok},
      {"b/badheadersize.bmp", invalid},
      {"b/badpalettesize.bmp", invalid},
      {"b/badplanes.bmp", {kReadFormatError, kBmpPlanes}},
      {"b/badrle.bmp", cut},
      {"b/badrle4.bmp", ok},
      {"b/badrle4bis.bmp", ok},
      {"b/badrle4ter.bmp", cut},
      {"b/badrlebis.bmp", ok},
      {"b/badrleter.bmp", cut},
      {"b/badwidth.bmp", invalid},
      {"b/pal8badindex.bmp", ok},
      {"b/reallybig.bmp", {kReadNoMemory}},
      {"b/rgb16-880.bmp", invalid},
      {"b/rletopdown.bmp", ok},
      {"b/shortfile.bmp", cut},
  };
  int seen = 0;
  for (const char* folder : {"q", "b"}) {
    for (const fs::path& path : BmpFiles(folder)) {
      const std::string name = std::string(folder) + "/" + path.filename().string();
      SCOPED_TRACE(name);
      const auto answer = answers.find(name);
      if (answer == answers.end()) {
        ADD_FAILURE() << "no answer listed for this file";
        continue;
      }
      ++seen;
      int result = 0;
      BitmapPtr bm = ReadFile(path, 0.5, result);
      ASSERT_EQ(result, answer->second.result);
      if (result == kReadOk || result == kReadTruncated) {
        ASSERT_TRUE(bm);
        long w = 0;
        long h = 0;
        ASSERT_TRUE(HeaderSize(Slurp(path), w, h));
        EXPECT_EQ(bm->w, w);
        EXPECT_EQ(bm->h, h);
        EXPECT_EQ(bm->dy, WordsPerRow(bm->w));
      } else {
        EXPECT_FALSE(bm);
        if (result == kReadFormatError) {
          EXPECT_STREQ(ReadError, answer->second.error);
        }
      }
    }
  }
  EXPECT_EQ(seen, static_cast<int>(answers.size()));
}

// The questionable files whose pixels an independent decoder agrees on:
// bmptopnm, or ImageMagick for the run-length files that bmptopnm refuses.
// pal8oversizepal's 300-colour table is refused by both, so they decode a copy
// whose colour count says 256 (the pixels use no more, the data offset is
// unchanged).
TEST(BmpConformance, QuestionableFilesMatchAnIndependentDecoder) {
  REQUIRE_CORPUS();
  REQUIRE_TOOLS("bmptopnm", "ppmtoppm", "pnmtoplainpnm", "convert");
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const struct {
    const char* file;
    bool image_magick;
  } files[] = {
      {"pal2.bmp", false},
      {"pal2color.bmp", false},
      {"pal8offs.bmp", false},
      {"pal8os2-hs.bmp", false},
      {"pal8os2-sz.bmp", false},
      {"pal8os2v2-40sz.bmp", false},
      {"rgb24largepal.bmp", false},
      {"rgb24lprof.bmp", false},
      {"rgb24prof.bmp", false},
      {"rgb24prof2.bmp", false},
      {"rgb32fakealpha.bmp", false},
      {"rgba32-1.bmp", false},
      {"pal8oversizepal.bmp", false},
      {"pal4rlecut.bmp", true},
      {"pal4rletrns.bmp", true},
      {"pal8rlecut.bmp", true},
      {"pal8rletrns.bmp", true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const fs::path path = CorpusDir() / "q" / f.file;
    int result = 0;
    BitmapPtr bm = ReadFile(path, 0.5, result);
    ASSERT_EQ(result, kReadOk) << ReadResultText(result, ReadError);
    fs::path source = path;
    if (std::string(f.file) == "pal8oversizepal.bmp") {
      std::string bytes = Slurp(path);
      ASSERT_EQ(static_cast<unsigned char>(bytes[46]) | static_cast<unsigned char>(bytes[47]) << 8, 300);
      bytes[46] = 0;  // 256, little-endian
      bytes[47] = 1;
      source = dir.path() / "pal256.bmp";
      std::ofstream(source, std::ios::binary) << bytes;
    }
    const std::string decode = f.image_magick ? "convert '" + source.string() + "' -compress none ppm:-"
                                              : "bmptopnm '" + source.string() + "' | ppmtoppm";
    ASSERT_TRUE(RunIn(dir.path(), decode + " | pnmtoplainpnm > ref.ppm"));
    long maxval = 0;
    const Samples ref = ParsePlainPpm(Slurp(dir.path() / "ref.ppm"), maxval);
    ASSERT_GT(maxval, 0);
    const double limit = (0.5 * 3) * static_cast<double>(maxval);
    ExpectSamePixels(f.file, *bm, ref,
                     [&](const long* px) { return !(static_cast<double>(px[0] + px[1] + px[2]) > limit); });
  }
}

}  // namespace
}  // namespace quillform::test
