// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusLine.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quillform {

namespace {
constexpr int kMargin = 6;  // the room QStatusBar leaves at each side of its message
}  // namespace

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
}

QRect StatusLine::FreeRect() const {
  // Left of the first widget placed in the line (the size grip, if no other).
  int right = width();
  for (const QObject* child : children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    if (widget != nullptr && widget->isVisible() && !widget->isWindow())
      right = std::min(right, widget->geometry().left());
  }
  return QRect(0, 0, std::max(0, right), height());
}

QRect StatusLine::MessageRect() const {
  return FreeRect().adjusted(kMargin, 0, -kMargin, 0);
}

QString StatusLine::ShownText() const {
  return fontMetrics().elidedText(currentMessage(), Qt::ElideMiddle, MessageRect().width());
}

void StatusLine::paintEvent(QPaintEvent* event) {
  const QString message = currentMessage();
  if (message.isEmpty()) {
    QStatusBar::paintEvent(event);
    return;
  }
  // The base class draws the frames of the widgets in the line and the
  // message cut off at its edge; the message is drawn again over it,
  // shortened to fit.
  QStatusBar::paintEvent(event);
  QPainter painter(this);
  painter.fillRect(FreeRect(), palette().window());
  painter.setPen(palette().windowText().color());
  painter.drawText(MessageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

bool StatusLine::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString message = currentMessage();
    if (!message.isEmpty() && ShownText() != message) {
      QToolTip::showText(help->globalPos(), message, this, MessageRect());
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QStatusBar::event(event);
}

}  // namespace quillform
