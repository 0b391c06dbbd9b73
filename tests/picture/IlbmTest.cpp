// SPDX-License-Identifier: GPL-3.0-or-later
// The IFF/ILBM decoder: against netpbm's ilbmtoppm on files made by its
// ppmtoilbm and on the corpus, through both decoding paths, and on broken
// files.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "picture/DecoderMessages.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "picture/ilbm/IlbmDecoder.h"

namespace quillform {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Checks the decoder's colours, sizes, transparency and error texts. Decode adapts a byte vector
// to the view that DecodeIlbm takes, and most checks of single files go through it. The netpbm
// tests draw a picture with WritePpm, turn it into an ILBM with ppmtoilbm, and let
// ExpectSameAsIlbmtoppm give that one file to both decoders. Form and Bmhd instead assemble files
// byte by byte, so those tests need no outside program. Tests that depend on netpbm or on the
// corpus folder skip themselves when it is absent.
bool Decode(const Bytes& file, QImage& image, std::string& error) {
  return ilbm::DecodeIlbm(
      QByteArrayView(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())), image,
      error);
}

// A raw PPM of width x height whose colours come from colour(x, y).
template <typename F>
void WritePpm(const std::string& path, int width, int height, F colour) {
  // The maxval of 255 fixes one byte a sample, which is why the loops below append exactly three
  // bytes a pixel. For 37 x 13 that is a 13-byte header and 1443 bytes of pixels.
  std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes bytes(text.begin(), text.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb c = colour(x, y);
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                                 static_cast<std::uint8_t>(qBlue(c))});
    }
  }
  test::WriteAll(path, bytes);
}

// Compares our decoding of iff with ilbmtoppm's, pixel for pixel; with a
// mask, transparent pixels must be exactly those ilbmtoppm's mask marks.
void ExpectSameAsIlbmtoppm(const test::ScratchDir& dir, const std::string& iff, bool masked) {
  Bytes reference;
  // The name is the same on every call with the same dir, so a later masked comparison replaces
  // the mask of an earlier one.
  const QString maskFile = QString::fromStdString(dir.File("mask-out.pbm"));
  QStringList args;
  if (masked) args << "-maskfile" << maskFile;
  args << QString::fromStdString(iff);
  // A failed ASSERT leaves only this helper. The caller's loop goes on with its next file, and its
  // SCOPED_TRACE names the one that failed.
  ASSERT_EQ(test::Run("ilbmtoppm", args, &reference), 0);
  test::Ppm ppm;
  ASSERT_TRUE(test::ParsePpm(reference, ppm));
  QImage image;
  std::string error;
  ASSERT_TRUE(Decode(test::ReadAll(iff), image, error)) << error;
  // Both sizes must agree before the loops start: they run over the reference's size but read
  // pixels from our image too.
  ASSERT_EQ(image.width(), ppm.width);
  ASSERT_EQ(image.height(), ppm.height);
  QImage mask;
  if (masked) {
    ASSERT_TRUE(mask.load(maskFile));
  }
  int differences = 0;
  for (int y = 0; y < ppm.height; ++y) {
    for (int x = 0; x < ppm.width; ++x) {
      const QRgb px = image.pixel(x, y);
      const std::uint8_t* want = ppm.At(x, y);
      if (masked) {
        // White in ilbmtoppm's mask means transparent. Comparing the grey value with 127 works
        // whatever pixel format the mask was loaded in.
        const bool transparent = qGray(mask.pixel(x, y)) > 127;
        // Counts a mismatch in either direction: a pixel we show that the mask hides, or one we
        // hide that the mask shows.
        if (transparent != (qAlpha(px) == 0)) ++differences;
        // The colour beneath a transparent pixel is never seen, so the two decoders may differ
        // there.
        if (transparent) continue;
      }
      if (qRed(px) != want[0] || qGreen(px) != want[1] || qBlue(px) != want[2]) {
        // Only while the running count is at most three are details printed, so a wholly wrong
        // picture does not flood the log. The count goes on and decides the result at the end.
        if (++differences <= 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): ours " << qRed(px) << " " << qGreen(px) << " "
                        << qBlue(px) << ", ilbmtoppm " << int{want[0]} << " " << int{want[1]} << " "
                        << int{want[2]};
        }
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// A skip in SetUp keeps the test body from running, so the tests of this fixture can start both
// programs without checking for them again.
class IlbmNetpbm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ppmtoilbm") || !test::HaveProgram("ilbmtoppm")) {
      GTEST_SKIP() << "netpbm's ppmtoilbm and ilbmtoppm are not installed";
    }
  }
};

TEST_F(IlbmNetpbm, MatchesIlbmtoppmOnFilesMadeByPpmtoilbm) {
  test::ScratchDir dir;
  // 37 wide: rows padded to 48 pixels (16-bit words).
  const int width = 37;
  const int height = 13;
  // Makes a picture with exactly the given number of colours. The index (7x + 3y) % colours
  // reaches every value at this size, and since 37 is odd, i * 37 & 255 differs for each i below
  // 256, so no two indices share a colour. That matters because a fixed plane count must be able
  // to hold them all.
  const auto palette = [](int colours) {
    return [colours](int x, int y) {
      const int i = (x * 7 + y * 3) % colours;
      // The blue term can go below zero; the mask brings it back into range. For i = 20 it is 255
      // - 260 = -5, and -5 & 255 is 251.
      return qRgb((i * 37) & 255, (i * 91) & 255, (255 - i * 13) & 255);
    };
  };
  // 36 and 12 are width - 1 and height - 1, so red and green run the whole way from 0 to 255.
  // Change them together with the size, or the values leave the byte range.
  const auto smooth = [](int x, int y) { return qRgb(x * 255 / 36, y * 255 / 12, (x * y) & 255); };
  struct Case {
    const char* name;
    int colours;  // 0: the smooth many-colour picture
    QStringList options;
    bool masked;
  };
  // With a fixed number of planes n, the colours must not exceed 2 to the power n: 32 fit 5 planes
  // exactly, while 200 are too many for 7 planes (128) and need 8 (256). The masked cases add
  // their -maskfile option in the loop, since its path depends on the scratch folder.
  const Case cases[] = {
      {"1 plane", 2, {"-fixplanes", "1"}, false},
      {"3 planes uncompressed", 8, {"-fixplanes", "3", "-nocompress"}, false},
      {"5 planes", 32, {"-fixplanes", "5"}, false},
      {"8 planes", 200, {"-maxplanes", "8", "-fixplanes", "8"}, false},
      {"8 planes uncompressed", 200, {"-maxplanes", "8", "-fixplanes", "8", "-nocompress"}, false},
      {"HAM6", 0, {"-ham6"}, false},
      {"HAM8", 0, {"-ham8"}, false},
      {"HAM8 uncompressed", 0, {"-ham8", "-nocompress"}, false},
      {"24 planes", 0, {"-24force"}, false},
      {"24 planes uncompressed", 0, {"-24force", "-nocompress"}, false},
      {"4 planes with mask plane", 16, {"-fixplanes", "4"}, true},
      {"24 planes with mask plane", 0, {"-24force"}, true},
  };
  // Each case overwrites in.ppm and made.iff, so the comparison has to finish before the next case
  // begins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ppm = dir.File("in.ppm");
    if (c.colours == 0)
      WritePpm(ppm, width, height, smooth);
    else
      WritePpm(ppm, width, height, palette(c.colours));
    QStringList args = c.options;
    if (c.masked) {
      // Transparent where the mask is white: a diagonal band.
      QImage mask(width, height, QImage::Format_Mono);
      // Index 1 is black and index 0 white, as in a PBM file.
      mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
      for (int y = 0; y < height; ++y) {
        // Bands four pixels wide: x + y = 3 gives 0, so index 1, black and opaque; x + y = 5 gives
        // 1, so index 0, white and transparent.
        for (int x = 0; x < width; ++x) mask.setPixel(x, y, ((x + y) / 4) % 2 == 0 ? 1 : 0);
      }
      ASSERT_TRUE(mask.save(QString::fromStdString(dir.File("mask.pbm")), "PBM"));
      args << "-maskfile" << QString::fromStdString(dir.File("mask.pbm"));
    }
    args << QString::fromStdString(ppm);
    const std::string iff = dir.File("made.iff");
    // ppmtoilbm writes the ILBM to its standard output, which goes straight into made.iff; hence
    // no output buffer is passed.
    ASSERT_EQ(test::Run("ppmtoilbm", args, nullptr, QString(), QString::fromStdString(iff)), 0);
    ExpectSameAsIlbmtoppm(dir, iff, c.masked);
  }
}

TEST_F(IlbmNetpbm, CorpusFilesMatchIlbmtoppmWhereItReadsThem) {
  QF_REQUIRE_CORPUS("ilbm");
  test::ScratchDir dir;
  for (const auto& entry : fs::directory_iterator(test::CorpusDir("ilbm"))) {
    const std::string name = entry.path().filename().string();
    if (name == "LICENSE") continue;
    SCOPED_TRACE(name);
    Bytes reference;
    // A trial run. ExpectSameAsIlbmtoppm treats a failing ilbmtoppm as a test failure, so files it
    // cannot read have to be dropped here first.
    if (test::Run("ilbmtoppm", {QString::fromStdString(entry.path().string())}, &reference) != 0) continue;
    // No mask is requested, so colours are compared at every pixel and our alpha is not looked at.
    ExpectSameAsIlbmtoppm(dir, entry.path().string(), false);
  }
}

TEST(Ilbm, CorpusFilesDecodeThroughBothPaths) {
  QF_REQUIRE_CORPUS("ilbm");
  test::ScratchDir dir;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(test::CorpusDir("ilbm"))) {
    const std::string name = entry.path().filename().string();
    if (name == "LICENSE") continue;
    SCOPED_TRACE(name);
    const Bytes file = test::ReadAll(entry.path().string());
    // The size fields end at byte 24: 12 bytes of FORM header with its type, 8 of chunk header,
    // then two bytes each of width and height.
    ASSERT_GE(file.size(), 24U);
    // Read straight from the file, big-endian, so the expected size does not come from the decoder
    // under test. Bytes 0x01 0x40 give 320.
    const int width = (file[20] << 8) | file[21];  // BMHD, first chunk in all of them
    const int height = (file[22] << 8) | file[23];
    ASSERT_EQ(PictureToPpm(entry.path().c_str(), dir.File("out.ppm").c_str()), kPictureOk);
    test::Ppm ppm;
    ASSERT_TRUE(test::ParsePpm(test::ReadAll(dir.File("out.ppm")), ppm));
    EXPECT_EQ(ppm.width, width);
    EXPECT_EQ(ppm.height, height);
    // Not a blank page: the picture has some variety.
    EXPECT_NE(std::count(ppm.pixels.begin(), ppm.pixels.end(), ppm.pixels[0]),
              static_cast<std::ptrdiff_t>(ppm.pixels.size()));
    DisplayRaster view;
    DecodeDisplayRaster(entry.path().c_str(), view);
    EXPECT_EQ(view.width, width);
    EXPECT_EQ(view.height, height);
    // Both paths show the same opaque picture.
    for (int y = 0; y < height; y += 17) {
      for (int x = 0; x < width; x += 13) {
        // Four bytes a pixel with alpha first, so red, green and blue are at offsets 1 to 3. Rows
        // are found by stride, not by width.
        const std::uint8_t* argb = view.pixels.get() + view.stride() * y + 4 * x;
        EXPECT_EQ(Bytes(argb + 1, argb + 4), Bytes(ppm.At(x, y), ppm.At(x, y) + 3));
      }
    }
    ++files;
  }
  // The exact count also catches a folder with no pictures in it, where the loop would check
  // nothing and pass. Adding a file to the corpus means changing this number.
  EXPECT_EQ(files, 9);
}

// A minimal file: the chunks given, in a FORM of the given type.
Bytes Form(const char* type, const std::vector<std::pair<std::string, Bytes>>& chunks) {
  // Takes exactly four characters, so a shorter type needs its trailing spaces, as in "PBM ".
  Bytes body(type, type + 4);
  for (const auto& [id, data] : chunks) {
    body.insert(body.end(), id.begin(), id.end());
    // The stored length is that of the data alone, without the pad byte: three bytes of ANNO are
    // recorded as 3 but take up 4.
    const auto n = static_cast<std::uint32_t>(data.size());
    body.insert(body.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    body.insert(body.end(), data.begin(), data.end());
    if (n & 1) body.push_back(0);
  }
  Bytes file = {'F', 'O', 'R', 'M'};
  // Counts the type and the chunks with their headers and pads, but not the 8 bytes of FORM and
  // this length. Two chunks of four bytes each give 4 + 12 + 12 = 28.
  const auto n = static_cast<std::uint32_t>(body.size());
  file.insert(file.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Builds the 20 bytes of a BMHD chunk, numbers big-endian. Masking 2 means a transparent colour,
// compression 1 means ByteRun1. Values are cut to their field's width without a check, so width
// and height can be at most 65535.
Bytes Bmhd(int width, int height, int planes, int masking = 0, int compression = 0, int transparent = 0) {
  return {static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(width),
          static_cast<std::uint8_t>(height >> 8),
          static_cast<std::uint8_t>(height),
          0,
          0,
          0,
          0,
          static_cast<std::uint8_t>(planes),
          static_cast<std::uint8_t>(masking),
          static_cast<std::uint8_t>(compression),
          0,
          static_cast<std::uint8_t>(transparent >> 8),
          static_cast<std::uint8_t>(transparent),
          1,
          1,
          0,
          0,
          0,
          0};
}

TEST(Ilbm, SmallHandMadeFilesDecode) {
  // 3 x 2, 2 planes, one word per plane row. Pixel values: row 0 = 1 2 3,
  // row 1 = 0 3 0. Plane 0 holds bit 0, plane 1 bit 1.
  const Bytes body = {0b10100000, 0, 0b01100000, 0,   // row 0: plane 0, plane 1
                      0b01000000, 0, 0b01000000, 0};  // row 1
  // Entries 0 to 3 are black, red, green and blue, so each colour expected below tells which index
  // was decoded.
  const Bytes cmap = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  QImage image;
  std::string error;
  // An odd-sized chunk before BODY is followed by its pad byte.
  ASSERT_TRUE(Decode(
      Form("ILBM", {{"BMHD", Bmhd(3, 2, 2)}, {"ANNO", {'h', 'i', '!'}}, {"CMAP", cmap}, {"BODY", body}}),
      image, error))
      << error;
  // Palette files must stay indexed and not be expanded to full colour.
  ASSERT_EQ(image.format(), QImage::Format_Indexed8);
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));

  // Transparent colour 0; ByteRun1 with a run across both planes of row 1.
  const Bytes packedBody = {0x03, 0b10100000, 0, 0b01100000, 0, 0xfd, 0x00};  // row 1: 4 x 0
  ASSERT_TRUE(Decode(Form("ILBM", {{"BMHD", Bmhd(3, 2, 2, 2, 1, 0)}, {"CMAP", cmap}, {"BODY", packedBody}}),
                     image, error))
      << error;
  // Row 1 is now all index 0, the transparent colour. Index 3 in the next check must stay opaque,
  // since qRgb carries full alpha.
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
  EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 255));

  // Extra Half-Brite: value 33 is colour 1 at half brightness.
  Bytes ehbCmap(96, 0);
  ehbCmap[3] = 200;
  ehbCmap[4] = 100;
  ehbCmap[5] = 51;
  Bytes ehbBody(12, 0);  // 6 planes x 2 bytes, 1 x 1 picture
  ehbBody[0] = 0x80;     // plane 0: bit 0
  // Each plane row is one 2-byte word, so plane 5 starts at byte 5 * 2 = 10. Bits 0 and 5 together
  // make 1 + 32 = 33.
  ehbBody[10] = 0x80;    // plane 5: bit 5 (32)
  ASSERT_TRUE(
      Decode(Form("ILBM",
                  {{"BMHD", Bmhd(1, 1, 6)}, {"CAMG", {0, 0, 0, 0x80}}, {"CMAP", ehbCmap}, {"BODY", ehbBody}}),
             image, error))
      << error;
  // Halves are rounded down: 51 becomes 25.
  EXPECT_EQ(image.pixel(0, 0), qRgb(100, 50, 25));

  // Chunky PBM: one byte a pixel, rows padded to even length.
  ASSERT_TRUE(
      Decode(Form("PBM ", {{"BMHD", Bmhd(3, 2, 8)}, {"CMAP", cmap}, {"BODY", {1, 2, 3, 0, 3, 0, 1, 0}}}),
             image, error))
      << error;
  // Row 1 starts at byte 4, after the pad byte. Without skipping the pad it would start with 0 and
  // show black.
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(2, 1), qRgb(255, 0, 0));

  // No CMAP: a grey ramp.
  ASSERT_TRUE(Decode(Form("ILBM", {{"BMHD", Bmhd(3, 2, 2)}, {"BODY", body}}), image, error)) << error;
  // Two planes give four levels, 255 / 3 = 85 apart, so value 1 is 85 and value 3 is 255.
  EXPECT_EQ(image.pixel(0, 0), qRgb(85, 85, 85));
  EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
}

TEST(Ilbm, BrokenFilesGiveAClearError) {
  const Bytes cmap = {0, 0, 0, 255, 255, 255};
  // Enough for two uncompressed rows of one plane up to 16 pixels wide, at two bytes a row. The
  // three-row case below needs 6 bytes and so runs out.
  const Bytes body(4, 0xff);
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"not IFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "not an IFF file"},
      {"sound, not picture", Form("8SVX", {{"BODY", body}}), "unsupported IFF form type"},
      {"no BMHD", Form("ILBM", {{"CMAP", cmap}, {"BODY", body}}), "no BMHD chunk"},
      {"short BMHD", Form("ILBM", {{"BMHD", {0, 2, 0, 2}}, {"BODY", body}}), "BMHD chunk too short"},
      {"no BODY", Form("ILBM", {{"BMHD", Bmhd(2, 2, 1)}, {"CMAP", cmap}}), "no BODY chunk"},
      {"width 0", Form("ILBM", {{"BMHD", Bmhd(0, 2, 1)}, {"BODY", body}}), "no pixels"},
      {"9 planes", Form("ILBM", {{"BMHD", Bmhd(2, 2, 9)}, {"BODY", body}}), "unsupported number of planes"},
      {"colour map only", Form("ILBM", {{"BMHD", Bmhd(2, 2, 0)}, {"CMAP", cmap}}), "colour map only"},
      {"compression 7", Form("ILBM", {{"BMHD", Bmhd(2, 2, 1, 0, 7)}, {"BODY", body}}), "unknown compression"},
      {"masking 9", Form("ILBM", {{"BMHD", Bmhd(2, 2, 1, 9)}, {"BODY", body}}), "unknown masking"},
      {"body too short", Form("ILBM", {{"BMHD", Bmhd(2, 3, 1)}, {"BODY", body}}), "truncated BODY"},
      {"run past the end", Form("ILBM", {{"BMHD", Bmhd(2, 2, 1, 0, 1)}, {"BODY", {0x7f, 1, 2}}}),
       "truncated BODY"},
      {"forged size", Form("ILBM", {{"BMHD", Bmhd(65535, 65535, 24)}, {"BODY", body}}), "too large"},
      {"VDAT missing", Form("ILBM", {{"BMHD", Bmhd(16, 2, 1, 0, 2)}, {"BODY", body}}), "VDAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image;
    std::string error;
    EXPECT_FALSE(Decode(c.file, image, error));
    // Looks for the reason anywhere in the message: text around it may change, but these words may
    // not.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused file must not hand back a partly decoded picture.
    EXPECT_TRUE(image.isNull());
  }
}

TEST(Ilbm, TheDecodersReasonReachesThePicturesMessage) {
  test::ScratchDir dir;
  const Bytes body(4, 0xff);
  const struct {
    Bytes file;
    // Damaged data and a compression the decoder does not know are told apart by code, not just by
    // text.
    int code;
    const char* line;
  } cases[] = {
      {Form("ILBM", {{"BMHD", Bmhd(2, 3, 1)}, {"BODY", body}}), kPictureBadData, "IFF error: truncated BODY"},
      {Form("ILBM", {{"BMHD", Bmhd(16, 2, 1, 0, 2)}, {"BODY", body}}), kPictureBadData,
       "IFF error: missing VDAT"},
      {Form("ILBM", {{"BMHD", Bmhd(2, 2, 1, 0, 7)}, {"BODY", body}}), kPictureNotSupported,
       "IFF error: unknown compression (7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = dir.File("broken.iff");
    test::WriteAll(path, c.file);
    // Has to exist before the conversion starts, as the messages are read from it afterwards. A
    // new one for each case keeps earlier messages out.
    DecoderMessages said;
    EXPECT_EQ(PictureToPpm(path.c_str(), dir.File("out.ppm").c_str()), c.code);
    // Stops here if there is no message, because front() below needs at least one line.
    ASSERT_FALSE(said.empty());
    // rfind with position 0 can match only at the start, so this asks whether the first message
    // begins with the expected line; more text may follow it.
    EXPECT_EQ(said.Lines().front().rfind(c.line, 0), 0U) << said.Lines().front();
  }
}

TEST(Ilbm, EveryCutOfARealFileIsRefusedWithoutCrashing) {
  QF_REQUIRE_CORPUS("ilbm");
  for (const char* name : {"sample-ilbm-8bit-compressed.iff", "sample-ham.iff", "sample-pbm.iff",
                           "sample-ilbm-4bit-compressed-atari.iff", "sample-8bit.acbm"}) {
    SCOPED_TRACE(name);
    const Bytes file = test::ReadAll((test::CorpusDir("ilbm") / name).string());
    // ReadAll gives an empty result for a file it cannot open, and the loop below would then run
    // no checks at all.
    ASSERT_FALSE(file.empty());
    // Cut short anywhere before the last body byte, the file is refused.
    const std::size_t step = std::max<std::size_t>(1, file.size() / 97);
    // Begins with the empty file and makes roughly a hundred cuts. Writing size + 1 on the left
    // avoids an unsigned underflow, and the longest cut still lacks two bytes, because the last
    // one alone may be only padding.
    for (std::size_t size = 0; size + 1 < file.size(); size += step) {
      QImage image;
      std::string error;
      // A separate, shorter vector, not a shorter view of the whole file, so a read past the cut
      // leaves the vector's data instead of quietly finding the real bytes.
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(Decode(cut, image, error)) << "cut at " << size;
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace quillform
