// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <atomic>

namespace quillform {

namespace {

std::atomic<bool> g_translated{false};

// Made before any worker thread starts and only read afterwards.
bool LoadInto(QCoreApplication& application, const QString& name, const QStringList& folders) {
  auto* translator = new QTranslator(&application);
  for (const QString& folder : folders) {
    if (translator->load(QLocale::system(), name, QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
  }
  delete translator;
  return false;
}

}  // namespace

bool InstallTranslations(QCoreApplication& application) {
  LoadInto(application, QStringLiteral("qtbase"), {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
  // Installed beside the binary first (a newer translation dropped in place
  // wins), else the built-in copy, so an uninstalled build speaks it too.
  const QString installed =
      QDir(QCoreApplication::applicationDirPath())
          .absoluteFilePath(QStringLiteral("../" QUILLFORM_INSTALL_DATADIR "/quillform/translations"));
  const bool found =
      LoadInto(application, QStringLiteral("quillform"), {installed, QStringLiteral(":/i18n")});
  g_translated = found;
  return found;
}

bool ProgramTranslated() noexcept {
  return g_translated;
}

std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text;
  text.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    const auto index = static_cast<std::size_t>(next - '1');
    if (pattern[i] == '%' && next >= '1' && next <= '9' && index < values.size()) {
      text += *(values.begin() + index);
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

QLocale MessageLocale() {
  return ProgramTranslated() ? QLocale::system() : QLocale(QLocale::English);
}

}  // namespace quillform
