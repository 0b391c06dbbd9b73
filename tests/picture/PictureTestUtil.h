// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the picture tests: scratch folders, whole-file I/O, a
// PPM parser, running netpbm, and the corpus location.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/TempDir.h"
#include "support/ScratchDir.h"
#include "support/Tools.h"

namespace quillform::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteAll(const std::string& path, const std::string& text) {
  WriteAll(path, Bytes(text.begin(), text.end()));
}

struct Ppm {
  int width = 0;
  int height = 0;
  int maxval = 0;
  std::size_t headerSize = 0;
  Bytes pixels;  // 3 bytes a pixel, scaled to 0..255
  [[nodiscard]] const std::uint8_t* At(int x, int y) const {
    return pixels.data() +
           3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
  }
};

// Parses a raw PPM ("P6", any maxval up to 65535). Returns false on any
// deviation, including trailing or missing bytes.
inline bool ParsePpm(const Bytes& file, Ppm& ppm) {
  std::size_t pos = 0;
  auto number = [&](int& value) {
    while (pos < file.size() &&
           (file[pos] == ' ' || file[pos] == '\n' || file[pos] == '\t' || file[pos] == '\r'))
      ++pos;
    if (pos >= file.size() || file[pos] < '0' || file[pos] > '9') return false;
    value = 0;
    while (pos < file.size() && file[pos] >= '0' && file[pos] <= '9')
      value = value * 10 + (file[pos++] - '0');
    return true;
  };
  if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return false;
  pos = 2;
  if (!number(ppm.width) || !number(ppm.height) || !number(ppm.maxval)) return false;
  ++pos;  // the one whitespace byte after maxval
  ppm.headerSize = pos;
  const int sampleBytes = ppm.maxval > 255 ? 2 : 1;
  const std::size_t want = 3 * static_cast<std::size_t>(ppm.width) * static_cast<std::size_t>(ppm.height) *
                           static_cast<std::size_t>(sampleBytes);
  if (file.size() - pos != want) return false;
  ppm.pixels.resize(want / static_cast<std::size_t>(sampleBytes));
  for (std::size_t i = 0; i < ppm.pixels.size(); ++i) {
    const int v = sampleBytes == 2 ? (file[pos + 2 * i] << 8) | file[pos + 2 * i + 1] : file[pos + i];
    ppm.pixels[i] = static_cast<std::uint8_t>((v * 255 + ppm.maxval / 2) / ppm.maxval);
  }
  return true;
}

// Runs a program; returns its exit code (-1 if it did not run) and its
// standard output.
inline int Run(const QString& program, const QStringList& args, Bytes* out = nullptr,
               const QString& inputFile = QString(), const QString& outputFile = QString()) {
  QProcess process;
  if (!inputFile.isEmpty()) process.setStandardInputFile(inputFile);
  if (!outputFile.isEmpty()) process.setStandardOutputFile(outputFile);
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, args);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return -1;
  if (out != nullptr) {
    const QByteArray data = process.readAllStandardOutput();
    out->assign(data.begin(), data.end());
  }
  return process.exitCode();
}

inline bool HaveProgram(const char* name) {
  return ToolInstalled(name);
}

// Runs a shell pipeline that writes a PNM picture and reads it as a PPM
// (ppmtoppm turns PBM and PGM output into PPM). False when the tools are
// missing or the picture is not what they wrote.
inline bool ReferencePpm(const QString& pipeline, Ppm& ppm) {
  Bytes out;
  if (Run(QStringLiteral("sh"), {QStringLiteral("-c"), pipeline + QStringLiteral(" | ppmtoppm")}, &out) !=
      0) {
    return false;
  }
  return ParsePpm(out, ppm);
}

// A file name quoted for the shell.
inline QString ShellQuoted(const std::string& path) {
  QString quoted = QString::fromStdString(path);
  quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
  return QStringLiteral("'") + quoted + QStringLiteral("'");
}

// The largest difference between two PPMs of the same size, or 256 when
// their sizes differ.
inline int WorstDifference(const Ppm& a, const Ppm& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i])));
  }
  return worst;
}

inline std::filesystem::path CorpusDir(const char* area) {
  return std::filesystem::path(QUILLFORM_CORPUS_DIR) / area;
}

#define QF_REQUIRE_CORPUS(area)                                           \
  if (!std::filesystem::is_directory(::quillform::test::CorpusDir(area))) \
  GTEST_SKIP() << "corpus folder " << ::quillform::test::CorpusDir(area) << " is absent"

// A component of c with alpha a over white, as a real number rounded.
inline int OverWhite(double c, double a) {
  return static_cast<int>(c * a + 255.0 * (1.0 - a) + 0.5);
}

// The RGB bytes that a QImage pixel should become in the PPM.
inline void ExpectedRgb(const QImage& image, int x, int y, int out[3]) {
  const QColor c = image.pixelColor(x, y);
  const double a = c.alphaF();
  out[0] = OverWhite(c.redF() * 255.0, a);
  out[1] = OverWhite(c.greenF() * 255.0, a);
  out[2] = OverWhite(c.blueF() * 255.0, a);
}

}  // namespace quillform::test
