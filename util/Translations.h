// SPDX-License-Identifier: GPL-3.0-or-later
// The user's language: Qt's own and Quillform's translations, loaded once at
// start into the application object of either program.
#pragma once

#include <QLocale>

#include <initializer_list>
#include <string>
#include <string_view>

class QCoreApplication;

namespace quillform {

// Loads, for QLocale::system()'s languages (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG), Qt's own qtbase translation from Qt's translation folder and
// Quillform's from <binary>/../share/quillform/translations, else from the
// copy built into the program (":/i18n"). The translators are children of
// the application and go with it. Returns whether Quillform's texts are
// translated (false for English, which is the source language).
bool InstallTranslations(QCoreApplication& application);

// Whether InstallTranslations found a translation of Quillform's texts.
[[nodiscard]] bool ProgramTranslated() noexcept;

// How numbers in messages are written: as the English texts always wrote
// them ("1,234", "0.25") unless the program speaks the user's language.
[[nodiscard]] QLocale MessageLocale();

// pattern with "%1" ... "%9" replaced by values, in one pass: values are
// bytes (file names need not be UTF-8) and are not searched again.
[[nodiscard]] std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace quillform
