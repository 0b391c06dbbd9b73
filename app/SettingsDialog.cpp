#include "app/SettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>

namespace quillform {

namespace {
constexpr char kStyleKey[] = "toolkit/style";
constexpr char kFontKey[] = "toolkit/font";
}  // namespace

void ApplyToolkitSettings() {
  const QSettings settings;
  const QString style = settings.value(kStyleKey).toString();
  if (!style.isEmpty() && QStyleFactory::keys().contains(style, Qt::CaseInsensitive)) {
    QApplication::setStyle(style);
  }
  const QString description = settings.value(kFontKey).toString();
  QFont font;
  if (!description.isEmpty() && font.fromString(description)) QApplication::setFont(font);
}

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent), style_(new QComboBox(this)), font_(new QFontComboBox(this)), size_(new QSpinBox(this)) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(QStringLiteral("Quillform: Qt settings"));
  style_->addItems(QStyleFactory::keys());
  // Style names differ in case between QStyle::name() and the factory keys.
  style_->setCurrentIndex(style_->findText(QApplication::style()->name(), Qt::MatchFixedString));
  font_->setCurrentFont(QApplication::font());
  size_->setRange(6, 48);
  size_->setValue(QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 10);
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Widget style"), style_);
  form->addRow(QStringLiteral("Font"), font_);
  form->addRow(QStringLiteral("Font size"), size_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
  form->addRow(buttons);
}

void SettingsDialog::accept() {
  QFont font = font_->currentFont();
  font.setPointSize(size_->value());
  QSettings settings;
  settings.setValue(kStyleKey, style_->currentText());
  settings.setValue(kFontKey, font.toString());
  ApplyToolkitSettings();
  QDialog::accept();
}

}  // namespace quillform
