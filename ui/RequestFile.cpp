// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RequestFile.h"
#include "ui/TestSeams.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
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

constexpr char kLastFolderKey[] = "requester/lastPictureFolder";

// Lists only the files that match typed, in whichever folder is shown.
void ApplyTypedPattern(QFileDialog& dialog, const QString& typed) {
  if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setNameFilters(GlobsOfTypedPattern(typed));
}

bool HasWildcard(const QString& text) {
  return text.contains(u'*') || text.contains(u'?') || text.contains(u'[');
}

// The test Qt's own folder listing applies, so a name is in exactly one of
// the two lists.
bool IsUtf8(std::string_view bytes) {
  return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
}

// The plain files in folder whose names are not UTF-8 (names that start
// with "." are hidden, as in the dialog's own list), sorted by their bytes.
std::vector<std::string> NamesNotUtf8(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name(entry->d_name);
    if (name.empty() || name.front() == '.' || IsUtf8(name)) continue;
    struct stat info {};
    if (::stat(JoinDrawerAndFile(folder, name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether name matches one of globs, case ignored.
bool MatchesAny(const std::string& name, const QStringList& globs) {
  return std::any_of(globs.begin(), globs.end(), [&name](const QString& glob) {
    return ::fnmatch(glob.toUtf8().constData(), name.c_str(), FNM_CASEFOLD) == 0;
  });
}

// Qt's own dialog with an editable pattern: the file-type list takes a typed
// pattern, and a wildcard typed as the name (that names no file) becomes
// the pattern instead of a file that is not there. Qt's file list cannot
// show names that are not UTF-8, so they are listed below it, and one
// chosen there is answered with its own bytes.
class PatternDialog : public QFileDialog {
 public:
  explicit PatternDialog(const QString& title) : QFileDialog(nullptr, title) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setLabelText(QFileDialog::FileType, QCoreApplication::translate("RequestFile", "Pattern:"));
    name_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    types_ = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types_ != nullptr) {
      types_->setEditable(true);
      types_->setInsertPolicy(QComboBox::NoInsert);
      types_->setToolTip(QCoreApplication::translate(
          "RequestFile", "Type a pattern such as *.gif to list only the files that match it"));
      connect(types_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        ApplyTypedPattern(*this, text);
        ListNamesNotUtf8();
      });
    }
    AddListOfNamesNotUtf8();
  }

  // The name chosen in the list of names that are not UTF-8, or empty.
  [[nodiscard]] const std::string& ChosenBytes() const { return chosen_; }
  [[nodiscard]] std::string FolderBytes() const {
    return QFile::encodeName(directory().absolutePath()).toStdString();
  }

  // Lists the names that are not UTF-8 of the folder shown, by the pattern.
  // The folder is read when it is first shown; a new pattern only filters
  // what was read, so typing stays quick in a folder of many files.
  void ListNamesNotUtf8() {
    if (unlisted_ == nullptr) return;
    if (const std::string folder = FolderBytes(); folder != read_folder_) {
      read_folder_ = folder;
      read_names_ = NamesNotUtf8(folder);
    }
    unlisted_->clear();
    const auto* model = findChild<QFileSystemModel*>();
    const QStringList globs =
        model != nullptr && !model->nameFilters().isEmpty() ? model->nameFilters() : QStringList{"*"};
    for (const std::string& name : read_names_) {
      if (!MatchesAny(name, globs)) continue;
      auto* item = new QListWidgetItem(NameForDisplay(name), unlisted_);
      item->setData(Qt::UserRole, QByteArray::fromStdString(name));
    }
    const bool any = unlisted_->count() > 0;
    unlisted_label_->setVisible(any);
    unlisted_->setVisible(any);
  }

  void accept() override {
    const QString typed = name_ != nullptr ? name_->text().trimmed() : QString();
    if (types_ != nullptr && HasWildcard(typed) && !QFileInfo::exists(directory().filePath(typed))) {
      types_->setEditText(typed);
      ApplyTypedPattern(*this, typed);
      ListNamesNotUtf8();
      name_->clear();
      return;
    }
    if (QListWidgetItem* item = unlisted_ != nullptr ? unlisted_->currentItem() : nullptr;
        item != nullptr && item->isSelected() && typed.isEmpty()) {
      const std::string bytes = item->data(Qt::UserRole).toByteArray().toStdString();
      if (acceptMode() == QFileDialog::AcceptSave &&
          QMessageBox::warning(
              this, windowTitle(),
              QCoreApplication::translate("RequestFile", "%1 already exists.\nDo you want to replace it?")
                  .arg(item->text()),
              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
      }
      chosen_ = bytes;
      done(QDialog::Accepted);
      return;
    }
    QFileDialog::accept();
  }

 private:
  void AddListOfNamesNotUtf8() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (grid == nullptr) return;
    unlisted_label_ = new QLabel(
        QCoreApplication::translate("RequestFile", "Files whose names are not valid UTF-8:"), this);
    unlisted_ = new QListWidget(this);
    unlisted_->setObjectName(QStringLiteral("namesNotUtf8"));
    unlisted_->setMaximumHeight(unlisted_->fontMetrics().height() * 5);
    unlisted_label_->setBuddy(unlisted_);
    const int row = grid->rowCount();
    grid->addWidget(unlisted_label_, row, 0, 1, grid->columnCount());
    grid->addWidget(unlisted_, row + 1, 0, 1, grid->columnCount());
    // Listed again whenever the folder or the pattern changes; a folder
    // entered again is read again.
    if (auto* model = findChild<QFileSystemModel*>()) {
      connect(model, &QFileSystemModel::rootPathChanged, this, [this] {
        read_folder_.clear();
        ListNamesNotUtf8();
      });
    }
    if (types_ != nullptr) connect(types_, &QComboBox::activated, this, [this] { ListNamesNotUtf8(); });
    // Choosing here clears the name typed above, and typing clears this.
    connect(unlisted_, &QListWidget::itemSelectionChanged, this, [this] {
      if (unlisted_->selectedItems().isEmpty() || name_ == nullptr) return;
      name_->clear();
      if (auto* box = findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
          if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) button->setEnabled(true);
        }
      }
    });
    if (name_ != nullptr) connect(name_, &QLineEdit::textEdited, unlisted_, &QListWidget::clearSelection);
    connect(unlisted_, &QListWidget::itemActivated, this, [this] { accept(); });
  }

  QLineEdit* name_ = nullptr;
  QComboBox* types_ = nullptr;
  QLabel* unlisted_label_ = nullptr;
  QListWidget* unlisted_ = nullptr;
  std::string read_folder_;              // the folder read_names_ were read from
  std::vector<std::string> read_names_;  // its names that are not UTF-8
  std::string chosen_;
};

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

QString NameForDisplay(std::string_view bytes) {
  QString shown;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The longest run that is UTF-8 as it stands, then one byte that is not.
    std::size_t end = bytes.size();
    while (end > at && !IsUtf8(bytes.substr(at, end - at))) --end;
    if (end > at) {
      shown += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(end - at));
      at = end;
      continue;
    }
    shown += QStringLiteral("\\x") +
             QString::number(static_cast<unsigned char>(bytes[at]), 16).rightJustified(2, u'0').toUpper();
    ++at;
  }
  return shown;
}

QStringList GlobsOfTypedPattern(const QString& typed) {
  QString text = typed.trimmed();
  if (text.contains(QStringLiteral("#?")) || text.contains(u'|')) {
    QStringList globs = WildcardToGlobs(text.toStdString());
    globs.removeAll(QString());
    return globs.isEmpty() ? QStringList{QStringLiteral("*")} : globs;
  }
  // "Pictures (*.png *.jpg)": the globs in the last parentheses.
  static const QRegularExpression named(QStringLiteral("^.*\\(([^()]*)\\)$"));
  if (const QRegularExpressionMatch match = named.match(text); match.hasMatch()) text = match.captured(1);
  static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
  QStringList globs = text.split(separators, Qt::SkipEmptyParts);
  return globs.isEmpty() ? QStringList{QStringLiteral("*")} : globs;
}

void RememberPictureFolder(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return;
  QSettings().setValue(kLastFolderKey, QByteArray::fromStdString(absolute.parent_path().string()));
}

QList<QUrl> RequesterPlaces(const QString& opening_folder) {
  QStringList folders{opening_folder, QDir::homePath(),
                      QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
  // A folder whose name is not UTF-8 cannot be shown by the dialog; it is
  // left out rather than shown as some other folder.
  const QByteArray last = QSettings().value(kLastFolderKey).toByteArray();
  if (!last.isEmpty() && last.isValidUtf8()) folders.push_back(QString::fromUtf8(last));
  QList<QUrl> places;
  for (const QString& folder : folders) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) continue;
    const QUrl place = QUrl::fromLocalFile(QDir(folder).absolutePath());
    if (!places.contains(place)) places.push_back(place);
  }
  places.push_back(QUrl::fromLocalFile(QDir::rootPath()));
  return places;
}

QString RequesterMissingText() {
  return QCoreApplication::translate("RequestFile", "No file requester can be shown");
}

void SetRequesterHooksForTesting(RequesterHooks hooks) {
  g_hooks = std::move(hooks);
}

int RequestFile(const char* title, int save_mode, const char* pattern, const char* drawer,
                const char* default_suffix) {
  if (g_hooks.make_fails && g_hooks.make_fails()) return Finish(kRequestNoRequester);

  // A fresh dialog each time, so nothing of an earlier answer carries over.
  // The title is a text of the "RequestFile" translation context.
  const char* wildcard = pattern != nullptr ? pattern : "";
  auto dialog = std::make_unique<PatternDialog>(QCoreApplication::translate("RequestFile", title));
  dialog->setFileMode(save_mode != 0 ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setAcceptMode(save_mode != 0 ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save_mode != 0 && default_suffix != nullptr)
    dialog->setDefaultSuffix(QString::fromUtf8(default_suffix));
  dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("RequestFile", "OK"));
  dialog->setLabelText(QFileDialog::Reject, QCoreApplication::translate("RequestFile", "Cancel"));
  const QString opening = QString::fromStdString(DrawerPath(drawer != nullptr ? drawer : ""));
  dialog->setSidebarUrls(RequesterPlaces(opening));
  dialog->setDirectory(opening);
  const QString globs = WildcardToGlobs(wildcard).join(u' ');
  dialog->setNameFilters({globs, QCoreApplication::translate("RequestFile", "All files (*)")});
  dialog->selectNameFilter(globs);
  dialog->selectFile(QString());
  dialog->ListNamesNotUtf8();

  const int answer = g_hooks.run ? g_hooks.run(*dialog) : dialog->exec();
  if (answer == QDialog::Accepted && !dialog->ChosenBytes().empty())
    return Finish(kRequestAccepted, JoinDrawerAndFile(dialog->FolderBytes(), dialog->ChosenBytes()));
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
