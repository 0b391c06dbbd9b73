// SPDX-License-Identifier: GPL-3.0-or-later
// The file requester: its three outcomes and CurrentPath after each, the
// dialog it sets up, the wildcard pattern as a filter, and the path join.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/ScratchDir.h"
#include "ui/RequestFile.h"
#include "ui/TestSeams.h"

namespace quillform {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr char kPicturePattern[] = "#?.(PPM|PNG|JPG|IFF|ILBM|GIF|BMP)";

// Saves over existing twice through the requester as set up: the question
// whether to replace it (its text matching `says`) answered No, which ends
// the requester without a file, then Yes, which accepts the name. The file
// keeps its bytes ("keep me") either way: the requester only names it.
void AnswerNoThenYes(const std::string& existing, const std::function<bool(const QString&)>& says) {
  for (const auto& [answer, result] :
       {std::pair{QMessageBox::No, kRequestNoFile}, std::pair{QMessageBox::Yes, kRequestAccepted}}) {
    bool asked = false;
    QTimer::singleShot(0, [&asked, &says, answer = answer] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible()) continue;
        asked = says(box->text());
        box->button(answer)->click();
      }
    });
    EXPECT_EQ(RequestFile("Export as pdf...", 1, "#?.(PDF)", kRamDrawer, "pdf"), result);
    EXPECT_TRUE(asked);
    EXPECT_EQ(ReadText(existing), "keep me");
  }
}

// Whether the dialog's filter admits name: Qt's own wildcard matching, case
// ignored, as its file list applies a name filter.
bool Admits(std::string_view pattern, const QString& name) {
  for (const QString& glob : WildcardToGlobs(pattern)) {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(glob),
                                QRegularExpression::CaseInsensitiveOption);
    if (re.match(name).hasMatch()) return true;
  }
  return false;
}

TEST(WildcardPattern, AdmitsExactlyTheNamesThePatternDescribes) {
  struct Row {
    const char* pattern;
    const char* name;
    bool admitted;
  };
  const Row rows[] = {
      {kPicturePattern, "cat.png", true},
      {kPicturePattern, "CAT.Png", true},
      {kPicturePattern, "x.ilbm", true},
      {kPicturePattern, "scan 2.JPG", true},
      {kPicturePattern, ".bmp", true},  // "#?" matches no characters too
      {kPicturePattern, "png", false},
      {kPicturePattern, "cat.pngx", false},
      {kPicturePattern, "cat.tiff", false},
      {kPicturePattern, "catpng", false},
      {"#?.(PDF)", "out.pdf", true},
      {"#?.(PDF)", "out.pdf.bak", false},
      {"#?.(SVG)", "Logo.SVG", true},
      {"#?.(EPS|EPSF|EPSI)", "fig.epsf", true},
      {"#?.(EPS|EPSF|EPSI)", "fig.eps2", false},
      // Glob characters of the pattern match only themselves.
      {"a*b.(X)", "a*b.x", true},
      {"a*b.(X)", "azzb.x", false},
      {"a?.(X)", "ab.x", false},
      {"#?(A|B)(1|2)", "zB1", true},
      {"#?(A|B)(1|2)", "zC1", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Admits(row.pattern, QString::fromUtf8(row.name)), row.admitted)
        << row.pattern << " on " << row.name;
  }
}

TEST(JoinDrawerAndFile, PutsOneSeparatorBetweenFolderAndName) {
  struct Row {
    const char* drawer;
    const char* file;
    const char* joined;
  };
  const Row rows[] = {
      {"/tmp", "cat.png", "/tmp/cat.png"},
      {"/", "cat.png", "/cat.png"},
      {"/home/ann/Work:Pictures", "cat.png", "/home/ann/Work:Pictures/cat.png"},
      {"/data/a:", "b.png", "/data/a:/b.png"},
      {"/tmp", "", "/tmp/"},
  };
  for (const Row& row : rows) EXPECT_EQ(JoinDrawerAndFile(row.drawer, row.file), row.joined);
  // Nothing is cut short, however long.
  const std::string deep = "/tmp/" + std::string(300, 'd');
  const std::string name = std::string(200, 'n') + ".png";
  EXPECT_EQ(JoinDrawerAndFile(deep, name), deep + "/" + name);
  EXPECT_EQ(DrawerPath(kRamDrawer), QDir::tempPath().toStdString());
}

class RequestFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetRequesterHooksForTesting({}); }
  test::ScratchDir folder_;
};

TEST_F(RequestFileTest, OutcomesAndCurrentPath) {
  const std::string chosen = folder_.Write("cat.png", "x");
  struct Row {
    const char* what;
    bool make_fails;
    bool accept;
    int result;
    std::string current_path;
  };
  const Row rows[] = {
      {"no requester", true, false, kRequestNoRequester, "-1"},
      {"cancelled", false, false, kRequestNoFile, "0"},
      {"accepted", false, true, kRequestAccepted, chosen},
  };
  for (const Row& row : rows) {
    CurrentPath = "stale";
    int shown = 0;
    RequesterHooks hooks;
    hooks.make_fails = [&] { return row.make_fails; };
    hooks.run = [&](QFileDialog& dialog) {
      ++shown;
      if (!row.accept) return static_cast<int>(QDialog::Rejected);
      dialog.selectFile(QString::fromStdString(chosen));
      QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
      return dialog.result();
    };
    SetRequesterHooksForTesting(hooks);
    EXPECT_EQ(RequestFile("Open...", 0, kPicturePattern, kRamDrawer), row.result) << row.what;
    EXPECT_EQ(CurrentPath, row.current_path) << row.what;
    EXPECT_EQ(shown, row.make_fails ? 0 : 1) << row.what;
  }
}

TEST_F(RequestFileTest, EveryCallStartsInRamWithAnEmptyNameAndTheGivenTexts) {
  const std::string first = folder_.Write("first.png", "x");
  std::vector<std::string> seen;
  RequesterHooks hooks;
  hooks.run = [&](QFileDialog& dialog) {
    const auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    seen.push_back(dialog.directory().absolutePath().toStdString() + "|" +
                   (name != nullptr ? name->text().toStdString() : "?") + "|" +
                   dialog.windowTitle().toStdString() + "|" +
                   dialog.labelText(QFileDialog::Accept).toStdString() + "|" +
                   dialog.labelText(QFileDialog::Reject).toStdString() + "|" +
                   dialog.nameFilters().join(u';').toStdString());
    dialog.selectFile(QString::fromStdString(first));
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    return dialog.result();
  };
  SetRequesterHooksForTesting(hooks);
  ASSERT_EQ(RequestFile("Open...", 0, kPicturePattern, kRamDrawer), kRequestAccepted);
  ASSERT_EQ(RequestFile("Open...", 0, kPicturePattern, kRamDrawer), kRequestAccepted);
  const std::string ram = QDir(QDir::tempPath()).absolutePath().toStdString();
  const std::string expected =
      ram + "||Open...|OK|Cancel|*.PPM *.PNG *.JPG *.IFF *.ILBM *.GIF *.BMP;All files (*)";
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], expected);
  EXPECT_EQ(seen[1], expected);
}

TEST_F(RequestFileTest, SaveModeAddsTheSuffixAndAsksBeforeReplacing) {
  // A new name without a suffix gets the format's.
  RequesterHooks hooks;
  QString typed;
  hooks.run = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    dialog.selectFile(typed);
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    return dialog.result();
  };
  SetRequesterHooksForTesting(hooks);
  typed = QString::fromStdString(folder_.File("new"));
  ASSERT_EQ(RequestFile("Export as pdf...", 1, "#?.(PDF)", kRamDrawer, "pdf"), kRequestAccepted);
  EXPECT_EQ(CurrentPath, folder_.File("new.pdf"));

  // An existing file: the dialog asks, and No keeps the requester open (here:
  // ends it without a file), Yes accepts the name.
  const std::string existing = folder_.Write("old.pdf", "keep me");
  typed = QString::fromStdString(existing);
  AnswerNoThenYes(existing,
                  [](const QString& text) { return text.contains(QStringLiteral("already exists")); });
  EXPECT_EQ(CurrentPath, existing);
}

TEST(TypedPattern, GivesTheGlobsItNames) {
  const struct {
    const char* typed;
    QStringList globs;
  } rows[] = {
      {"*.gif", {"*.gif"}},
      {"  *.gif   *.png ", {"*.gif", "*.png"}},
      {"*.gif;*.bmp", {"*.gif", "*.bmp"}},
      {"Pictures (*.png *.jpg)", {"*.png", "*.jpg"}},
      {"All files (*)", {"*"}},
      {"#?.(GIF|BMP)", {"*.GIF", "*.BMP"}},
      {"", {"*"}},
      {"   ", {"*"}},
  };
  for (const auto& row : rows) EXPECT_EQ(GlobsOfTypedPattern(row.typed), row.globs) << row.typed;
}

// What the dialog lists in folder_: the names its model shows, once it has read the folder.
QStringList Listed(QFileDialog& dialog) {
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (model == nullptr) return {"no model"};
  const QModelIndex root = model->index(dialog.directory().absolutePath());
  for (int i = 0; i < 200 && model->canFetchMore(root); ++i) model->fetchMore(root);
  // The model reads the folder on a thread of its own: wait until it settles.
  int count = -1;
  for (int calm = 0, round = 0; calm < 3 && round < 100; ++round) {
    QTest::qWait(30);
    calm = model->rowCount(root) == count && count > 0 ? calm + 1 : 0;
    count = model->rowCount(root);
  }
  QStringList names;
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    // Names the filter hides stay in the model, disabled or left out.
    if (!model->isDir(index) && model->flags(index).testFlag(Qt::ItemIsEnabled))
      names << model->fileName(index);
  }
  names.sort();
  return names;
}

TEST_F(RequestFileTest, ThePatternCanBeTypedInItsFieldOrAsTheName) {
  for (const char* name : {"a.png", "b.gif", "c.GIF", "d.txt"}) folder_.Write(name, "x");
  const QString here = QString::fromStdString(folder_.path().string());
  std::vector<QStringList> seen;
  RequesterHooks hooks;
  hooks.run = [&](QFileDialog& dialog) {
    dialog.setDirectory(here);
    seen.push_back(Listed(dialog));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types == nullptr || !types->isEditable()) {
      ADD_FAILURE() << "no editable pattern";
      return static_cast<int>(QDialog::Rejected);
    }
    // Typed into the pattern field, as a user types.
    types->lineEdit()->selectAll();
    QTest::keyClicks(types->lineEdit(), QStringLiteral("*.gif"));
    seen.push_back(Listed(dialog));
    // A wildcard typed as the name and accepted: the list narrows, the
    // dialog stays open.
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setText(QStringLiteral("*.txt"));
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(types->currentText(), QStringLiteral("*.txt"));
    seen.push_back(Listed(dialog));
    // A real name is still taken.
    dialog.selectFile(QString::fromStdString(folder_.File("d.txt")));
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    return dialog.result();
  };
  SetRequesterHooksForTesting(hooks);
  EXPECT_EQ(RequestFile("Open...", 0, kPicturePattern, kRamDrawer), kRequestAccepted);
  EXPECT_EQ(CurrentPath, folder_.File("d.txt"));
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0], (QStringList{"a.png", "b.gif", "c.GIF"}));
  EXPECT_EQ(seen[1], (QStringList{"b.gif", "c.GIF"}));
  EXPECT_EQ(seen[2], (QStringList{"d.txt"}));
}

TEST(NameForDisplay, ShowsUtf8AsItReadsAndEveryOtherByteEscaped) {
  const struct {
    std::string bytes;
    QString shown;
  } rows[] = {
      {"cat.png", "cat.png"},
      {"caf\xc3\xa9.png", QString::fromUtf8("caf\xc3\xa9.png")},
      {"caf\xe9.png", "caf\\xE9.png"},
      {"\xff\xfe", "\\xFF\\xFE"},
      {"\xc3\xa9\xc3", QString::fromUtf8("\xc3\xa9") + "\\xC3"},  // cut inside a character
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(NameForDisplay(row.bytes), row.shown) << row.bytes;
}

// Qt's file list leaves out names that are not UTF-8; the requester lists
// them below it, by the pattern, and answers with the name's own bytes.
TEST_F(RequestFileTest, NamesThatAreNotUtf8AreListedAndChosenByTheirBytes) {
  const std::string odd = folder_.Write("caf\xe9.png", "x");
  folder_.Write("notes\xff.txt", "x");
  folder_.Write("plain.png", "x");
  const QString here = QString::fromStdString(folder_.path().string());
  std::vector<QStringList> seen;
  RequesterHooks hooks;
  hooks.run = [&](QFileDialog& dialog) {
    dialog.setDirectory(here);
    auto* unlisted = dialog.findChild<QListWidget*>(QStringLiteral("namesNotUtf8"));
    if (unlisted == nullptr) {
      ADD_FAILURE() << "no list of names that are not UTF-8";
      return static_cast<int>(QDialog::Rejected);
    }
    const auto items = [unlisted] {
      QStringList texts;
      for (int i = 0; i < unlisted->count(); ++i) texts << unlisted->item(i)->text();
      return texts;
    };
    seen.push_back(items());
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    types->lineEdit()->selectAll();
    QTest::keyClicks(types->lineEdit(), QStringLiteral("*"));
    seen.push_back(items());
    types->lineEdit()->selectAll();
    QTest::keyClicks(types->lineEdit(), QStringLiteral("*.png"));
    unlisted->setCurrentRow(0);
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    return dialog.result();
  };
  SetRequesterHooksForTesting(hooks);
  ASSERT_EQ(RequestFile("Open...", 0, kPicturePattern, kRamDrawer), kRequestAccepted);
  EXPECT_EQ(CurrentPath, odd);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], QStringList{"caf\\xE9.png"});  // by the picture pattern
  EXPECT_EQ(seen[1], (QStringList{"caf\\xE9.png", "notes\\xFF.txt"}));
}

// Replacing such a file on export is asked first, as for any other name.
TEST_F(RequestFileTest, ANameThatIsNotUtf8IsReplacedOnlyAfterAsking) {
  const std::string existing = folder_.Write("old\xe9.pdf", "keep me");
  const QString here = QString::fromStdString(folder_.path().string());
  RequesterHooks hooks;
  hooks.run = [&](QFileDialog& dialog) {
    dialog.setDirectory(here);
    auto* unlisted = dialog.findChild<QListWidget*>(QStringLiteral("namesNotUtf8"));
    if (unlisted == nullptr || unlisted->count() != 1) return static_cast<int>(QDialog::Rejected);
    unlisted->setCurrentRow(0);
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    return dialog.result();
  };
  SetRequesterHooksForTesting(hooks);
  AnswerNoThenYes(existing, [](const QString& text) {
    return text.startsWith(QStringLiteral("old\\xE9.pdf already exists"));
  });
  EXPECT_EQ(CurrentPath, existing);
}

TEST_F(RequestFileTest, TheSideBarHoldsTheUsersFoldersAndTheLastPicturesFolder) {
  const std::string pictures = folder_.File("pics");
  std::filesystem::create_directories(pictures + "/sub");
  RememberPictureFolder(pictures + "/sub/cat.png");
  QList<QUrl> places;
  QString opened_in;
  RequesterHooks hooks;
  hooks.run = [&](QFileDialog& dialog) {
    places = dialog.sidebarUrls();
    opened_in = dialog.directory().absolutePath();
    return static_cast<int>(QDialog::Rejected);
  };
  SetRequesterHooksForTesting(hooks);
  EXPECT_EQ(RequestFile("Open...", 0, kPicturePattern, kRamDrawer), kRequestNoFile);
  // It still opens where it always did.
  EXPECT_EQ(opened_in, QDir(QDir::tempPath()).absolutePath());
  const auto url = [](const QString& path) { return QUrl::fromLocalFile(QDir(path).absolutePath()); };
  EXPECT_TRUE(places.contains(url(QDir::tempPath())));
  // Only folders that exist are offered: a user without a home (nobody's is
  // /nonexistent) gets none.
  EXPECT_EQ(places.contains(url(QDir::homePath())), QFileInfo(QDir::homePath()).isDir());
  EXPECT_TRUE(places.contains(url(QString::fromStdString(pictures + "/sub"))));
  for (const auto where : {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(where);
    EXPECT_EQ(places.contains(url(folder)), QFileInfo(folder).isDir()) << folder.toStdString();
  }
  // Each once, and a folder that is gone is not offered.
  EXPECT_EQ(QSet<QUrl>(places.begin(), places.end()).size(), places.size());
  std::filesystem::remove_all(pictures);
  places.clear();
  EXPECT_EQ(RequestFile("Open...", 0, kPicturePattern, kRamDrawer), kRequestNoFile);
  EXPECT_FALSE(places.contains(url(QString::fromStdString(pictures + "/sub"))));
  EXPECT_FALSE(places.isEmpty());
  QSettings().remove(QStringLiteral("requester"));
}

}  // namespace
}  // namespace quillform
