// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RequestFile.h"
#include "ui/TestSeams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>
#include <utility>

namespace quillform {

std::string CurrentPath;

namespace {

RequesterHooks g_hooks;

// One literal character as a glob that matches only itself.
QString GlobLiteral(char c) {
  switch (c) {
    case '*': return QStringLiteral("[*]");
    case '?': return QStringLiteral("[?]");
    case '[': return QStringLiteral("[[]");
    default: return QString(QChar::fromLatin1(c));
  }
}

// Expands pattern[pos..] into every glob it stands for. Inside a list
// (depth > 0) it stops at the '|' or ')' that ends the alternative and leaves
// pos there; outside any list those characters stand for themselves.
QStringList ExpandSequence(std::string_view pattern, std::size_t& pos, int depth) {
  QStringList globs{QString()};
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (depth > 0 && (c == ')' || c == '|')) break;
    QStringList piece;
    if (c == '#' && pos + 1 < pattern.size() && pattern[pos + 1] == '?') {
      piece = {QStringLiteral("*")};
      pos += 2;
    } else if (c == '(') {
      ++pos;
      for (;;) {
        piece += ExpandSequence(pattern, pos, depth + 1);
        if (pos < pattern.size() && pattern[pos] == '|') {
          ++pos;
          continue;
        }
        if (pos < pattern.size()) ++pos;  // the closing ')'
        break;                            // or the pattern ended inside the list
      }
    } else {
      piece = {GlobLiteral(c)};
      ++pos;
    }
    QStringList next;
    for (const QString& head : globs) {
      for (const QString& tail : piece) next.push_back(head + tail);
    }
    globs = std::move(next);
  }
  return globs;
}

int Finish(int result, std::string path = {}) {
  if (result == kRequestAccepted) {
    CurrentPath = std::move(path);
  } else {
    CurrentPath = std::to_string(result);
  }
  return result;
}

}  // namespace

QStringList WildcardToGlobs(std::string_view pattern) {
  std::size_t pos = 0;
  QStringList globs = ExpandSequence(pattern, pos, 0);
  globs.removeDuplicates();
  return globs;
}

std::string JoinDrawerAndFile(std::string_view drawer, std::string_view file) {
  std::string path(drawer);
  if (path.empty() || path.back() != '/') path += '/';
  path += file;
  return path;
}

std::string DrawerPath(std::string_view drawer) {
  if (drawer == kRamDrawer) return QDir::tempPath().toStdString();
  return std::string(drawer);
}

void SetRequesterHooksForTesting(RequesterHooks hooks) {
  g_hooks = std::move(hooks);
}

int RequestFile(const char* title, int save_mode, const char* pattern, const char* drawer,
                const char* default_suffix) {
  if (g_hooks.make_fails && g_hooks.make_fails()) return Finish(kRequestNoRequester);

  // A fresh dialog each time, so nothing of an earlier answer carries over.
  // The title is a text of the "RequestFile" translation context.
  auto dialog = std::make_unique<QFileDialog>(nullptr, QCoreApplication::translate("RequestFile", title));
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setFileMode(save_mode != 0 ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setAcceptMode(save_mode != 0 ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save_mode != 0 && default_suffix != nullptr)
    dialog->setDefaultSuffix(QString::fromUtf8(default_suffix));
  dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("RequestFile", "OK"));
  dialog->setLabelText(QFileDialog::Reject, QCoreApplication::translate("RequestFile", "Cancel"));
  dialog->setDirectory(QString::fromStdString(DrawerPath(drawer != nullptr ? drawer : "")));
  const QString globs = WildcardToGlobs(pattern != nullptr ? pattern : "").join(u' ');
  dialog->setNameFilters({globs, QCoreApplication::translate("RequestFile", "All files (*)")});
  dialog->selectNameFilter(globs);
  dialog->selectFile(QString());

  const int answer = g_hooks.run ? g_hooks.run(*dialog) : dialog->exec();
  const QStringList chosen = dialog->selectedFiles();
  if (answer != QDialog::Accepted || chosen.isEmpty()) return Finish(kRequestNoFile);

  // The dialog answers with a full path; split it into its folder and name
  // and join them again as every path here is joined.
  const QFileInfo info(chosen.front());
  const std::string folder = QFile::encodeName(info.path()).toStdString();
  const std::string name = QFile::encodeName(info.fileName()).toStdString();
  return Finish(kRequestAccepted, JoinDrawerAndFile(folder, name));
}

}  // namespace quillform
