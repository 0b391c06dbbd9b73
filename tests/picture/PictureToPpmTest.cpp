// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "picture/PpmWriter.h"

namespace quillform {
namespace {

using test::Bytes;
using test::ScratchDir;

// Collects what is written; fails the writes numbered in failOn with ENOSPC.
class RecordingSink final : public PpmSink {
 public:
  // Numbers count from 0 in the order of the calls, and must be set before the sink is used.
  std::vector<int> failOn;
  // One entry for each call, so a test can check how the output was divided as well as its bytes.
  // Failed writes are kept too.
  std::vector<Bytes> writes;
  // Returns 0 or an errno value. The data is copied, since the caller may reuse its buffer for the
  // next row, and it is recorded before the failure is decided, so that a test can see what a
  // failed write would have held.
  int Write(const void* data, std::size_t size) override {
    const int index = static_cast<int>(writes.size());
    const auto* p = static_cast<const std::uint8_t*>(data);
    writes.emplace_back(p, p + size);
    for (int f : failOn) {
      if (f == index) return ENOSPC;
    }
    return 0;
  }
  // Joins the writes in call order, including any that failed, so it equals the real output only
  // when none did.
  [[nodiscard]] Bytes All() const {
    Bytes all;
    for (const Bytes& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
  }
};

Bytes Header(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(PictureToPpm, TwoByOnePalettePictureIsSeventeenBytes) {
  // Indices 1 and 0 through entries (255, 0, 0) and (0, 0, 255).
  QImage image(2, 1, QImage::Format_Indexed8);
  // Index 0 is red and index 1 blue, but the first pixel uses index 1. Mixing up pixel order or
  // table order therefore changes the result.
  image.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  image.setPixel(0, 0, 1);
  image.setPixel(1, 0, 0);
  // Eleven bytes of header and two pixels of three bytes make 17.
  const Bytes expected = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 0, 0, 255, 255, 0, 0};

  RecordingSink sink;
  EXPECT_EQ(WriteImageAsPpm(image, sink), kPictureOk);
  EXPECT_EQ(sink.All(), expected);

  // The same through a file: header and rows, nothing after.
  ScratchDir dir;
  // PNG is lossless, so the file must give the very same bytes as the image in memory.
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("pal.png"))));
  ASSERT_EQ(PictureToPpm(dir.File("pal.png").c_str(), dir.File("out.ppm").c_str()), kPictureOk);
  EXPECT_EQ(test::ReadAll(dir.File("out.ppm")), expected);
}

TEST(PictureToPpm, DeepPictureHasFullSizeAndCornerPixels) {
  ScratchDir dir;
  QImage image(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) image.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
  }
  // Set after the pattern, which would overwrite them. The values are unlike what the pattern
  // gives at these corners, so they mark the first and last pixel.
  image.setPixel(0, 0, qRgb(1, 2, 3));
  image.setPixel(639, 479, qRgb(250, 251, 252));
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("deep.png"))));
  ASSERT_EQ(PictureToPpm(dir.File("deep.png").c_str(), dir.File("out.ppm").c_str()), kPictureOk);
  const Bytes file = test::ReadAll(dir.File("out.ppm"));
  // 640 * 480 * 3 = 921600 bytes of pixels after a 15-byte header.
  ASSERT_EQ(file.size(), 921615U);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 15), Header("P6\n640 480\n255\n"));
  EXPECT_EQ(Bytes(file.begin() + 15, file.begin() + 18), (Bytes{1, 2, 3}));
  // Together with the size check, this shows that the file ends with its last pixel.
  EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{250, 251, 252}));
}

TEST(PictureToPpm, FailuresLeaveAnExistingDestinationByteForByte) {
  ScratchDir dir;
  // A complete 1 x 1 picture of 14 bytes, standing for the result of an earlier run.
  const Bytes earlier = {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 9, 8, 7};
  test::WriteAll(dir.File("not-a-picture.png"), std::string("this is plain text, not a picture\n"));
  // A real PNG signature and header with the rest cut off.
  QImage small(8, 8, QImage::Format_RGB32);
  small.fill(Qt::red);
  ASSERT_TRUE(small.save(QString::fromStdString(dir.File("whole.png"))));
  Bytes cut = test::ReadAll(dir.File("whole.png"));
  // The PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes keep both and stop 7 bytes
  // into the next chunk. The type is still recognised, and the error has to be bad data, not a
  // wrong type.
  cut.resize(40);
  test::WriteAll(dir.File("cut.png"), cut);

  const struct {
    const char* source;
    int code;
  } cases[] = {
      {"not-a-picture.png", kPictureWrongType},
      {"missing.png", kPictureNotFound},
      {"cut.png", kPictureBadData},
      {"", kPictureNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Written anew for each case, so damage done by one case cannot carry over into the next.
    test::WriteAll(dir.File("dest.ppm"), earlier);
    // An empty source has to reach PictureToPpm as an empty string, not joined to the scratch
    // folder's path.
    const std::string source = c.source[0] == '\0' ? std::string() : dir.File(c.source);
    EXPECT_EQ(PictureToPpm(source.c_str(), dir.File("dest.ppm").c_str()), c.code);
    EXPECT_EQ(test::ReadAll(dir.File("dest.ppm")), earlier);
  }
}

TEST(PictureToPpm, EmptyDestinationWritesToStandardOutputAndLeavesItOpen) {
  ScratchDir dir;
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("in.png"))));

  // An empty name and a null pointer must mean the same: standard output.
  for (const char* destination : {"", static_cast<const char*>(nullptr)}) {
    // Text still buffered by stdio would otherwise be flushed later, into the capture file.
    std::fflush(stdout);
    // Keeps a second descriptor for the real standard output, so that it can be put back
    // afterwards.
    const int saved = ::dup(STDOUT_FILENO);
    // O_TRUNC matters in the second round, which uses the same file again.
    const int capture = ::open(dir.File("stdout.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    ::dup2(capture, STDOUT_FILENO);
    ::close(capture);
    const int code = PictureToPpm(dir.File("in.png").c_str(), destination);
    // fcntl returns -1 on a closed descriptor. This must be asked before standard output is
    // restored, because dup2 would open the descriptor again and hide that it had been closed.
    const bool stillOpen = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Checked only now that standard output is restored, so that failure messages do not end up in
    // the capture file.
    EXPECT_EQ(code, kPictureOk);
    EXPECT_TRUE(stillOpen);
    Bytes expected = Header("P6\n3 2\n255\n");
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {10, 20, 30});
    EXPECT_EQ(test::ReadAll(dir.File("stdout.bin")), expected);
  }
}

TEST(PictureToPpm, DestinationErrorsMapToStableCodes) {
  ScratchDir dir;
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("in.png"))));
  std::filesystem::create_directory(dir.path() / "folder");
  const std::string source = dir.File("in.png");
  EXPECT_EQ(PictureToPpm(source.c_str(), dir.File("no/such/folder.ppm").c_str()), kPictureDirNotFound);
  EXPECT_EQ(PictureToPpm(source.c_str(), dir.File("folder").c_str()), kPictureDestinationIsFolder);
  // Here the parent exists but is a file. That counts as a missing folder, not as an ordinary I/O
  // error.
  EXPECT_EQ(PictureToPpm(source.c_str(), dir.File("in.png/x").c_str()), kPictureDirNotFound);
  // On Linux, every write to /dev/full fails with ENOSPC, which tests a full disk without filling
  // one.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(PictureToPpm(source.c_str(), "/dev/full"), kPictureDiskFull);
  }

  // "t:temp" a folder, or a FIFO nobody reads: refused at once, never
  // waited on, each with its own reason.
  ASSERT_TRUE(EnsureTempDir());
  std::filesystem::create_directory(ResolveTempName("t:temp"));
  EXPECT_EQ(PictureToPpm(source.c_str(), "t:temp"), kPictureDestinationIsFolder);
  // The folder has to go first, as mkfifo fails when the name is taken.
  std::filesystem::remove(ResolveTempName("t:temp"));
  // Opening a FIFO for writing normally blocks until someone opens it for reading, so a plain open
  // here would hang the test.
  ASSERT_EQ(::mkfifo(ResolveTempName("t:temp").c_str(), 0600), 0);
  EXPECT_EQ(PictureToPpm(source.c_str(), "t:temp"), kPictureDestinationNotAFile);
  // A set keeps equal texts once, so six entries at the end prove that no two of these codes share
  // a message.
  std::set<std::string> texts;
  for (int code : {kPictureDirNotFound, kPictureNotFound, kPictureDestinationIsFolder, kPictureWrongType,
                   kPictureDestinationNotAFile, kPictureIoError}) {
    texts.insert(PictureResultText(code));
  }
  EXPECT_EQ(texts.size(), 6U);
}

TEST(PictureToPpm, AnEarlierLongerTempFileLeavesNothingBehind) {
  ScratchDir dir;
  QImage image(5, 4, QImage::Format_RGB32);
  image.fill(qRgb(7, 8, 9));
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("in.png"))));
  ASSERT_TRUE(EnsureTempDir());
  // The new picture takes only 11 + 60 = 71 bytes, so if the old content were not cut off, nearly
  // all of the 100000 bytes would remain behind it.
  test::WriteAll(ResolveTempName("t:temp"), Bytes(100000, 0xee));
  ::chmod(ResolveTempName("t:temp").c_str(), 0644);
  ASSERT_EQ(PictureToPpm(dir.File("in.png").c_str(), "t:temp"), kPictureOk);
  Bytes expected = Header("P6\n5 4\n255\n");
  for (int i = 0; i < 20; ++i) expected.insert(expected.end(), {7, 8, 9});
  EXPECT_EQ(test::ReadAll(ResolveTempName("t:temp")), expected);
  struct stat st {};
  ASSERT_EQ(::stat(ResolveTempName("t:temp").c_str(), &st), 0);
  // The file was given mode 0644 above, so reusing it with its old permissions would show here.
  // The mask 07777 drops the file type bits and keeps the permissions and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0600U);
}

TEST(PictureToPpm, FailedWriteKeepsExpandingAndWritingLaterRows) {
  // Four rows of a palette picture, each a different index and each longer
  // than a batch of writes, so each goes out on its own; the second row's
  // write fails. Every later row must still be its own expansion.
  const int width = static_cast<int>(kPpmWriteBatchBytes / 3) + 1;
  QImage image(width, 4, QImage::Format_Indexed8);
  image.setColorTable({qRgb(0, 0, 0), qRgb(10, 10, 10), qRgb(20, 20, 20), qRgb(30, 30, 30)});
  // Fills row y with index y, which the table turns into the grey 10 * y. A row written twice or
  // left stale in a buffer would show the wrong grey.
  for (int y = 0; y < 4; ++y) std::memset(image.scanLine(y), y, static_cast<std::size_t>(width));
  RecordingSink sink;
  sink.failOn = {2};  // write 0 is the header, 1 the first row
  // The error has to be remembered: the two writes after the failed one succeed and must not turn
  // the result back into success.
  EXPECT_EQ(WriteImageAsPpm(image, sink), kPictureDiskFull);
  // The header and four rows, counting the failed one, since the sink records it as well.
  ASSERT_EQ(sink.writes.size(), 5U);
  for (int y = 0; y < 4; ++y) {
    const auto v = static_cast<std::uint8_t>(10 * y);
    // Offset by one because write 0 is the header.
    EXPECT_EQ(sink.writes[static_cast<std::size_t>(y + 1)], Bytes(3 * static_cast<std::size_t>(width), v))
        << "row " << y;
  }
}

TEST(PictureToPpm, NarrowRowsAreGatheredIntoFewWrites) {
  // 12 x 100000: a write per row would be 100,001 system calls.
  QImage image(12, 100000, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  RecordingSink sink;
  ASSERT_EQ(WriteImageAsPpm(image, sink), kPictureOk);
  const Bytes all = sink.All();
  // 17 bytes of header and 3,600,000 of pixels.
  EXPECT_EQ(all.size(), std::string("P6\n12 100000\n255\n").size() + 3U * 12 * 100000);
  // Holds when each write but the last carries at least a full batch; the added 1 allows for that
  // last, shorter one.
  EXPECT_LE(sink.writes.size(), all.size() / kPpmWriteBatchBytes + 1);
  EXPECT_EQ(Bytes(all.end() - 3, all.end()), (Bytes{1, 2, 3}));
}

// What each kind of pixel becomes: transparency over white, tables that are
// missing or too short, and the palette way for depth 8.
TEST(PictureToPpm, PixelsAreCompositedOverWhiteAndPalettesCompleted) {
  struct Case {
    const char* name;
    QImage image;
    Bytes pixels;
  };
  std::vector<Case> cases;
  {
    QImage argb(3, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 0, 0));      // transparent black: background
    // Alpha 128 leaves 255 - 128 = 127 of the white background, and black adds nothing to it.
    argb.setPixel(1, 0, qRgba(0, 0, 0, 128));    // half black: mid grey
    argb.setPixel(2, 0, qRgba(255, 0, 0, 255));  // opaque red
    cases.push_back({"ARGB32", argb, {255, 255, 255, 127, 127, 127, 255, 0, 0}});
    // The same pixels with colours already multiplied by alpha. Multiplying them a second time
    // would make partly transparent colours too dark, so the expected bytes stay the same.
    cases.push_back({"premultiplied",
                     argb.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                     {255, 255, 255, 127, 127, 127, 255, 0, 0}});
  }
  {
    QImage indexed(3, 1, QImage::Format_Indexed8);  // depth 8: the palette way
    // The transparent entry is blue, so ignoring its alpha would give blue instead of white.
    indexed.setColorTable({qRgba(0, 0, 255, 0), qRgb(0, 255, 0)});
    indexed.scanLine(0)[0] = 0;  // transparent entry: white
    indexed.scanLine(0)[1] = 1;
    // Written through scanLine because setPixel refuses an index that is not in the colour table.
    indexed.scanLine(0)[2] = 7;  // beyond the table: opaque black
    cases.push_back({"indexed with short table", indexed, {255, 255, 255, 0, 255, 0, 0, 0, 0}});
  }
  {
    QImage grey(2, 1, QImage::Format_Grayscale8);  // no table: the grey ramp
    grey.scanLine(0)[0] = 0;
    grey.scanLine(0)[1] = 200;
    cases.push_back({"grayscale8", grey, {0, 0, 0, 200, 200, 200}});
  }
  {
    QImage mono(9, 1, QImage::Format_Mono);  // no table: 0 black, 1 white
    // Qt gives a new mono image a table of its own, so it has to be cleared to get the case
    // without one.
    mono.setColorTable({});
    // The highest bit is the leftmost pixel: 0x80 in byte 0 sets pixel 0, and in byte 1 pixel 8.
    // Nine pixels make the row run over into a second byte.
    mono.scanLine(0)[0] = 0x80;
    mono.scanLine(0)[1] = 0x80;
    Bytes px(27, 0);
    for (int x : {0, 8}) px[3 * x] = px[3 * x + 1] = px[3 * x + 2] = 255;
    cases.push_back({"mono without table", mono, px});
  }
  {
    // Opaque RGB32, wide enough for whole groups of four pixels and a rest.
    QImage rgb(7, 1, QImage::Format_RGB32);
    Bytes px;
    for (int x = 0; x < 7; ++x) {
      // The three ranges, 10 to 16, 100 to 118 and 220 to 250, do not overlap and each changes at
      // every pixel, so swapped channels or a shifted pixel show up.
      const int r = 10 + x, g = 100 + 3 * x, b = 250 - 5 * x;
      rgb.setPixel(x, 0, qRgb(r, g, b));
      px.insert(px.end(),
                {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
    }
    cases.push_back({"RGB32", rgb, px});
  }
  {
    QImage deep16(1, 1, QImage::Format_RGBA64);
    // Green at about half opacity. Green stays 255, while red and blue get only the white
    // background's share, just under 127.5, which rounds to 127.
    deep16.setPixelColor(0, 0, QColor::fromRgba64(0, 65535, 0, 32768));
    cases.push_back({"RGBA64", deep16, {127, 255, 127}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    ASSERT_EQ(WriteImageAsPpm(c.image, sink), kPictureOk);
    const Bytes all = sink.All();
    const std::string header = "P6\n" + std::to_string(c.image.width()) + " 1\n255\n";
    // Must hold before the next line, which cuts the header off and would otherwise step past the
    // end of a short output.
    ASSERT_EQ(all.size(), header.size() + c.pixels.size());
    EXPECT_EQ(Bytes(all.begin() + static_cast<std::ptrdiff_t>(header.size()), all.end()), c.pixels);
  }
}

TEST(PictureToPpm, TempDestinationIsPrivateAndNeverFollowsSymlinks) {
  ScratchDir dir;
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("in.png"))));
  const std::string source = dir.File("in.png");

  ASSERT_EQ(PictureToPpm(source.c_str(), "t:temp"), kPictureOk);
  struct stat st {};
  // lstat looks at the entry itself. With stat, a link to a regular file would pass the check as
  // well.
  ASSERT_EQ(::lstat(ResolveTempName("t:temp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600U);
  ASSERT_EQ(::lstat(TempDirPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700U);

  // A link planted at t:temp is refused; its target keeps its content.
  const Bytes victim = {'k', 'e', 'e', 'p'};
  test::WriteAll(dir.File("victim"), victim);
  // Creating a link fails while the name exists, so the file from the first conversion is removed.
  std::filesystem::remove(ResolveTempName("t:temp"));
  std::filesystem::create_symlink(dir.File("victim"), ResolveTempName("t:temp"));
  EXPECT_EQ(PictureToPpm(source.c_str(), "t:temp"), kPictureIsSoftLink);
  // The return code alone would not show whether the target had been emptied before the refusal.
  EXPECT_EQ(test::ReadAll(dir.File("victim")), victim);

  // So is a temporary directory that is itself a link.
  std::filesystem::remove_all(TempDirPath());
  std::filesystem::create_directory(dir.path() / "elsewhere");
  // The link leads to a real, writable folder, so only the check for links can stop the
  // conversion.
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", TempDirPath());
  EXPECT_EQ(PictureToPpm(source.c_str(), "t:temp"), kPictureIsSoftLink);
  // Nothing may have been created through the link, not even an empty file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere" / "temp"));
}

// A JPEG of image with an EXIF block saying "orientation 6": shown turned a
// quarter clockwise.
std::string SaveTurnedJpeg(const ScratchDir& dir, const QImage& image) {
  const std::string plain = dir.File("plain.jpg");
  // Saved at the highest quality, but JPEG still changes values a little, so tests on this file
  // need tolerant limits.
  EXPECT_TRUE(image.save(QString::fromStdString(plain), "JPEG", 100));
  Bytes jpeg = test::ReadAll(plain);
  // The length 34 counts itself and everything after it, but not the two marker bytes: 36 bytes in
  // all. Adding to the block means changing it. "MM" makes the numbers big-endian, and the 8 is
  // the offset from there to the directory with its single entry.
  const Bytes exif = {0xff, 0xe1, 0,    34,   'E', 'x', 'i', 'f', 0, 0,              // APP1
                      'M',  'M',  0,    42,   0,   0,   0,   8,                      // TIFF header
                      0,    1,    0x01, 0x12, 0,   3,   0,   0,   0, 1, 0, 6, 0, 0,  // Orientation = 6
                      0,    0,    0,    0};
  // Offset 2 is just behind the two-byte start marker, which has to stay first in a JPEG.
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  const std::string turned = dir.File("turned.jpg");
  test::WriteAll(turned, jpeg);
  return turned;
}

TEST(PictureToPpm, ExifOrientationIsAppliedInBothPaths) {
  ScratchDir dir;
  // 16 x 8, left half black: turned, 8 x 16 with the top half black.
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  }
  const std::string turned = SaveTurnedJpeg(dir, image);
  ASSERT_EQ(PictureToPpm(turned.c_str(), dir.File("out.ppm").c_str()), kPictureOk);
  test::Ppm ppm;
  ASSERT_TRUE(test::ParsePpm(test::ReadAll(dir.File("out.ppm")), ppm));
  EXPECT_EQ(ppm.width, 8);
  EXPECT_EQ(ppm.height, 16);
  // The size would be the same after a turn the other way, which would put the black half at the
  // bottom; the pixels settle the direction. Rows 2 and 13 lie well away from the edge at row 8,
  // where JPEG blurs, and the limits of 60 and 200 allow for its losses.
  EXPECT_LT(ppm.At(4, 2)[0], 60);
  EXPECT_GT(ppm.At(4, 13)[0], 200);

  DisplayRaster view;
  DecodeDisplayRaster(turned.c_str(), view);
  // The size must be right before the raw buffer is indexed below.
  ASSERT_EQ(view.width, 8);
  ASSERT_EQ(view.height, 16);
  // Row 2, pixel 4 at four bytes each, and 1 to step over alpha to red.
  EXPECT_LT(view.pixels[static_cast<std::size_t>(view.stride() * 2 + 4 * 4 + 1)], 60);
  EXPECT_GT(view.pixels[static_cast<std::size_t>(view.stride() * 13 + 4 * 4 + 1)], 200);
}

}  // namespace
}  // namespace quillform
