// SPDX-License-Identifier: GPL-3.0-or-later
// A 600-dpi colour page for the colour benchmarks and tests: a flyer of flat colour
// blocks, discs and coloured text on white, antialiased as a renderer or a
// scanner gives them.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace quillform::bench {

inline QImage ColourPage(int width = 5100, int height = 6600) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QColor colours[] = {QColor(200, 30, 40),  QColor(30, 80, 180),  QColor(40, 150, 70),
                            QColor(240, 190, 30), QColor(120, 50, 140), QColor(30, 30, 30),
                            QColor(250, 130, 40)};
  const double sx = width / 5100.0;
  const double sy = height / 6600.0;
  painter.scale(sx, sy);
  painter.fillRect(0, 0, 5100, 700, colours[1]);
  for (int i = 0; i < 12; ++i) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours[i % 7]);
    painter.drawEllipse(QPointF(500 + (i % 4) * 1300, 1300 + (i / 4) * 1100), 420.0 - i * 15, 420.0 - i * 15);
    painter.drawRect(300 + (i % 4) * 1250, 4400 + (i / 4) * 300, 1000, 200);
  }
  QFont font("DejaVu Sans");
  font.setPixelSize(70);
  painter.setFont(font);
  for (int line = 0; line < 18; ++line) {
    painter.setPen(colours[(line + 5) % 7]);
    painter.drawText(
        300, 5400 + line * 60,
        QString("Colour line %1: the quick brown fox jumps over the lazy dog, again and again.").arg(line));
  }
  painter.setPen(Qt::white);
  font.setPixelSize(300);
  painter.setFont(font);
  painter.drawText(400, 500, "Quarterly Flyer");
  painter.end();
  return image;
}

}  // namespace quillform::bench
