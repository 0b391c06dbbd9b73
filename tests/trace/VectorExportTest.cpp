// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "trace/VectorExport.h"

#include "TraceTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace quillform {

// Test names and failure messages say "pdf", "svg" or "eps", not the bytes.
void PrintTo(VectorFormat format, std::ostream* os) {
  *os << FileSuffix(format);
}

namespace {

namespace fs = std::filesystem;
using testing::GreyImage;
using ::testing::HasSubstr;
using testing::PathList;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::ScratchFolder;
using testing::ShellQuote;
using testing::Square;
using ::testing::StartsWith;
using testing::ToolAvailable;
using testing::WriteFileBytes;

constexpr VectorFormat kFormats[] = {VectorFormat::Pdf, VectorFormat::Svg, VectorFormat::Eps};

const char* RendererFor(VectorFormat format) {
  switch (format) {
    case VectorFormat::Pdf: return "pdftocairo";
    case VectorFormat::Svg: return "rsvg-convert";
    case VectorFormat::Eps: return "gs";
  }
  return "";
}

// Rasterises a file at 72 dpi with a renderer that nobody here wrote, on the
// page the file itself states (for EPS its bounding box, through -dEPSCrop).
std::optional<GreyImage> Rasterise(VectorFormat format, const fs::path& file, std::string& log) {
  const fs::path png = file.string() + ".png";
  std::string command;
  switch (format) {
    case VectorFormat::Pdf:
      command = "pdftocairo -png -r 72 -singlefile " + ShellQuote(file) + " " + ShellQuote(file.string());
      break;
    case VectorFormat::Svg:
      command = "rsvg-convert -d 72 -p 72 -f png -o " + ShellQuote(png) + " " + ShellQuote(file);
      break;
    case VectorFormat::Eps:
      command =
          "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dEPSCrop"
          " -dGraphicsAlphaBits=4 -sOutputFile=" +
          ShellQuote(png) + " " + ShellQuote(file);
      break;
  }
  if (RunCommand(command, &log) != 0) return std::nullopt;
  return testing::GreyFromPng(png);
}

// A program that places an EPS file by its bounding box sees the whole page:
// ghostscript cropping to the box makes a W x H image, ps2pdf cropping to it a
// W x H point page.
void ExpectEpsPlacedOnItsPage(const fs::path& eps, int width, int height) {
  const fs::path png = eps.string() + ".crop.png";
  std::string log;
  ASSERT_EQ(RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dEPSCrop -sOutputFile=" +
                           ShellQuote(png) + " " + ShellQuote(eps),
                       &log),
            0)
      << log;
  const auto image = testing::GreyFromPng(png);
  ASSERT_TRUE(image) << "no picture from gs -dEPSCrop";
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  if (!ToolAvailable("ps2pdf")) return;
  const fs::path pdf = eps.string() + ".crop.pdf";
  ASSERT_EQ(RunCommand("ps2pdf -dEPSCrop " + ShellQuote(eps) + " " + ShellQuote(pdf), &log), 0) << log;
  std::string info;
  ASSERT_EQ(RunCommand("pdfinfo " + ShellQuote(pdf), &info), 0) << info;
  EXPECT_THAT(info, HasSubstr("Page size:       " + std::to_string(width) + " x " + std::to_string(height) +
                              " pts\n"));
}

std::string Name(const ::testing::TestParamInfo<VectorFormat>& info) {
  return std::string(FileSuffix(info.param));
}

class VectorExportFormatTest : public ::testing::TestWithParam<VectorFormat> {
 protected:
  void SetUp() override {
    if (!ToolAvailable(RendererFor(GetParam())))
      GTEST_SKIP() << RendererFor(GetParam()) << " is not installed; install poppler-utils, "
                   << "librsvg2-bin and ghostscript to check the exported files";
  }
  fs::path Target(const std::string& stem = "out") const {
    return folder_.path() / (stem + "." + std::string(FileSuffix(GetParam())));
  }

  ScratchFolder folder_;
  PotraceParamPtr params_ = DefaultTraceParams();
};

// The page is W x H points for a W x H bitmap, as the format's readers see it.
TEST_P(VectorExportFormatTest, PageMeasuresTheBitmapInPoints) {
  const BitmapPtr bitmap = testing::ShapesBitmap();
  const fs::path target = Target();
  const ExportResult result = WriteVectorFile(GetParam(), target, *bitmap, *params_);
  ASSERT_TRUE(result) << result.message;
  EXPECT_TRUE(result.message.empty());
  const std::string bytes = ReadFileBytes(target);
  switch (GetParam()) {
    case VectorFormat::Pdf: {
      std::string info;
      ASSERT_EQ(RunCommand("pdfinfo " + ShellQuote(target), &info), 0) << info;
      EXPECT_THAT(info, HasSubstr("Pages:           1\n"));
      EXPECT_THAT(info, HasSubstr("Page size:       120 x 80 pts\n"));
      break;
    }
    case VectorFormat::Svg: {
      const std::size_t start = bytes.find("<svg ");
      ASSERT_NE(start, std::string::npos);
      const std::string root = bytes.substr(start, bytes.find('>', start) - start);
      EXPECT_THAT(root, HasSubstr("width=\"120pt\""));
      EXPECT_THAT(root, HasSubstr("height=\"80pt\""));
      EXPECT_THAT(root, HasSubstr("viewBox=\"0 0 120 80\""));
      break;
    }
    case VectorFormat::Eps: {
      EXPECT_THAT(bytes, StartsWith("%!PS-Adobe-3.0 EPSF-3.0\n"));
      EXPECT_THAT(bytes, HasSubstr("%%Pages: 1\n"));
      // The page, not the extent of the ink, which here would start at y 7.
      EXPECT_THAT(bytes, HasSubstr("\n%%BoundingBox: 0 0 120 80\n"));
      EXPECT_THAT(bytes, HasSubstr("\n%%PageBoundingBox: 0 0 120 80\n"));
      ExpectEpsPlacedOnItsPage(target, 120, 80);
      break;
    }
  }
}

// Rendered at 72 dpi the file shows what the screen raster shows, up to
// antialiasing along the edges (tolerances in TraceTestSupport.h).
TEST_P(VectorExportFormatTest, RenderingMatchesTheScreenRaster) {
  const BitmapPtr bitmap = testing::ShapesBitmap();
  const TraceRaster raster = RenderTraceRaster(params_.get(), bitmap.get());
  ASSERT_TRUE(raster.HasPixels());
  const GreyImage screen = testing::GreyFromSurface(raster.surface.get());

  const fs::path target = Target();
  const ExportResult result = WriteVectorFile(GetParam(), target, *bitmap, *params_);
  ASSERT_TRUE(result) << result.message;
  std::string log;
  const auto rendered = Rasterise(GetParam(), target, log);
  ASSERT_TRUE(rendered) << log;
  EXPECT_EQ(testing::CompareRenderings(screen, *rendered), "");
}

TEST_P(VectorExportFormatTest, BitmapWithoutBlackGivesOneEmptyPage) {
  const BitmapPtr bitmap = NewBitmap(50, 30);
  const fs::path target = Target();
  const ExportResult result = WriteVectorFile(GetParam(), target, *bitmap, *params_);
  ASSERT_TRUE(result) << result.message;
  if (GetParam() == VectorFormat::Pdf) {
    std::string info;
    ASSERT_EQ(RunCommand("pdfinfo " + ShellQuote(target), &info), 0) << info;
    EXPECT_THAT(info, HasSubstr("Pages:           1\n"));
    EXPECT_THAT(info, HasSubstr("Page size:       50 x 30 pts\n"));
  }
  if (GetParam() == VectorFormat::Eps) {
    // Cairo's own box for no ink has no area, which ghostscript refuses.
    EXPECT_THAT(ReadFileBytes(target), HasSubstr("\n%%BoundingBox: 0 0 50 30\n"));
    ExpectEpsPlacedOnItsPage(target, 50, 30);
  }
  std::string log;
  const auto rendered = Rasterise(GetParam(), target, log);
  ASSERT_TRUE(rendered) << log;
  EXPECT_EQ(rendered->width, 50);
  EXPECT_EQ(rendered->height, 30);
  for (const std::uint8_t grey : rendered->grey) ASSERT_EQ(grey, 255);
}

TEST_P(VectorExportFormatTest, MissingFolderIsReportedAndNothingWritten) {
  const BitmapPtr bitmap = testing::ShapesBitmap();
  const fs::path target = folder_.path() / "missing" / "out.pdf";
  const ExportResult result = WriteVectorFile(GetParam(), target, *bitmap, *params_);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.message, "Could not write \"" + target.string() + "\": the folder does not exist.");
  EXPECT_TRUE(folder_.Names().empty());
}

// A write that fails half way (here the file size limit; a full disk looks the
// same to us) and a trace that potrace could not finish both leave the existing
// file byte for byte and no temporary file behind.
TEST_P(VectorExportFormatTest, FailedExportLeavesTheTargetIntact) {
  const BitmapPtr bitmap = testing::ShapesBitmap();
  const fs::path target = Target("precious");
  const std::string original = "the user's own file\n";
  WriteFileBytes(target, original);

  const ExportResult too_large =
      testing::WithFileSizeLimit(200, [&] { return WriteVectorFile(GetParam(), target, *bitmap, *params_); });
  EXPECT_FALSE(too_large);
  EXPECT_EQ(too_large.message, "Could not write \"" + target.string() + "\": the file would be too large.");

  PathList partial;
  partial.Polygon('+', Square(10, 10, 20, 20)).set_status(POTRACE_STATUS_INCOMPLETE);
  const ExportResult incomplete =
      detail::WriteTraceAsVectorFile(GetParam(), target, 120, 80, partial.state());
  EXPECT_FALSE(incomplete);
  EXPECT_THAT(incomplete.message, HasSubstr("could not be traced"));
  EXPECT_FALSE(detail::WriteTraceAsVectorFile(GetParam(), target, 120, 80, nullptr));

  EXPECT_EQ(ReadFileBytes(target), original);
  EXPECT_THAT(folder_.Names(), ::testing::ElementsAre(target.filename().string()));
}

INSTANTIATE_TEST_SUITE_P(Formats, VectorExportFormatTest, ::testing::ValuesIn(kFormats), Name);

// The three files of one bitmap, each drawn by a different renderer, show the
// same shapes as one another.
TEST(VectorExportTest, FormatsHoldTheSameGeometry) {
  for (const VectorFormat format : kFormats)
    if (!ToolAvailable(RendererFor(format))) GTEST_SKIP() << RendererFor(format) << " is not installed";
  BitmapPtr bitmap = NewBitmap(90, 140);
  testing::FillPictureDisc(*bitmap, 30, 30, 22, true);
  testing::FillPictureDisc(*bitmap, 30, 30, 9, false);
  testing::FillPictureRect(*bitmap, 55, 70, 85, 135);
  testing::FillPictureDisc(*bitmap, 70, 100, 8, false);
  testing::FillPictureDisc(*bitmap, 20, 110, 14, true);
  const PotraceParamPtr params = DefaultTraceParams();
  ScratchFolder folder;
  std::vector<GreyImage> renderings;
  for (const VectorFormat format : kFormats) {
    const fs::path target = folder.path() / ("shapes." + std::string(FileSuffix(format)));
    const ExportResult result = WriteVectorFile(format, target, *bitmap, *params);
    ASSERT_TRUE(result) << result.message;
    std::string log;
    const auto rendered = Rasterise(format, target, log);
    ASSERT_TRUE(rendered) << log;
    renderings.push_back(*rendered);
  }
  EXPECT_EQ(testing::CompareRenderings(renderings[0], renderings[1]), "") << "pdf against svg";
  EXPECT_EQ(testing::CompareRenderings(renderings[0], renderings[2]), "") << "pdf against eps";
  EXPECT_EQ(testing::CompareRenderings(renderings[1], renderings[2]), "") << "svg against eps";
}

class VectorExportFileTest : public ::testing::Test {
 protected:
  ExportResult Export(const fs::path& target) {
    return WriteVectorFile(VectorFormat::Pdf, target, *bitmap_, *params_);
  }
  static unsigned Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  ScratchFolder folder_;
  BitmapPtr bitmap_ = testing::ShapesBitmap();
  PotraceParamPtr params_ = DefaultTraceParams();
};

// A new file gets the usual 0666 less the umask (not a temporary file's 0600);
// a replaced file keeps its mode and gets the new contents.
TEST_F(VectorExportFileTest, PermissionsAreThoseOfAnOrdinaryFile) {
  const mode_t saved = ::umask(022);
  const fs::path fresh = folder_.path() / "fresh.pdf";
  const ExportResult made = Export(fresh);
  ::umask(027);
  const fs::path fresh_027 = folder_.path() / "fresh-027.pdf";
  const ExportResult made_027 = Export(fresh_027);
  ::umask(saved);
  ASSERT_TRUE(made) << made.message;
  ASSERT_TRUE(made_027) << made_027.message;
  EXPECT_EQ(Mode(fresh), 0644u);
  EXPECT_EQ(Mode(fresh_027), 0640u);

  const fs::path existing = folder_.path() / "existing.pdf";
  WriteFileBytes(existing, "old contents");
  fs::permissions(existing, fs::perms(0600));
  const ExportResult replaced = Export(existing);
  ASSERT_TRUE(replaced) << replaced.message;
  EXPECT_EQ(Mode(existing), 0600u);
  EXPECT_THAT(ReadFileBytes(existing), StartsWith("%PDF-"));
  EXPECT_THAT(folder_.Names(), ::testing::ElementsAre("existing.pdf", "fresh-027.pdf", "fresh.pdf"));
}

// Exporting onto a symbolic link writes the file it points to, as writing in
// place would, and the link stays a link; a dangling link gets its file made.
TEST_F(VectorExportFileTest, SymbolicLinksAreFollowedAndKept) {
  const fs::path real = folder_.path() / "real.pdf";
  WriteFileBytes(real, "old contents");
  fs::create_symlink("real.pdf", folder_.path() / "link.pdf");
  fs::create_symlink("new.pdf", folder_.path() / "dangling.pdf");

  const ExportResult through_link = Export(folder_.path() / "link.pdf");
  ASSERT_TRUE(through_link) << through_link.message;
  EXPECT_TRUE(fs::is_symlink(folder_.path() / "link.pdf"));
  EXPECT_THAT(ReadFileBytes(real), StartsWith("%PDF-"));

  const ExportResult dangling = Export(folder_.path() / "dangling.pdf");
  ASSERT_TRUE(dangling) << dangling.message;
  EXPECT_TRUE(fs::is_symlink(folder_.path() / "dangling.pdf"));
  EXPECT_THAT(ReadFileBytes(folder_.path() / "new.pdf"), StartsWith("%PDF-"));
}

// Names that cannot take a file are refused with the reason, and nothing of the
// folder changes: a folder of that name, an empty name, an empty picture.
TEST_F(VectorExportFileTest, UnusableTargetsAreRefused) {
  fs::create_directory(folder_.path() / "taken.pdf");
  const ExportResult folder_result = Export(folder_.path() / "taken.pdf");
  EXPECT_FALSE(folder_result);
  EXPECT_THAT(folder_result.message, HasSubstr("that name belongs to a folder"));
  EXPECT_TRUE(fs::is_directory(folder_.path() / "taken.pdf"));

  EXPECT_FALSE(Export(fs::path()));

  const BitmapPtr empty = NewBitmap(0, 10);
  const ExportResult empty_result =
      WriteVectorFile(VectorFormat::Svg, folder_.path() / "empty.svg", *empty, *params_);
  EXPECT_FALSE(empty_result);
  EXPECT_THAT(empty_result.message, HasSubstr("the picture has no pixels"));
  EXPECT_THAT(folder_.Names(), ::testing::ElementsAre("taken.pdf"));
}

}  // namespace
}  // namespace quillform
