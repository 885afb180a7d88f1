/*
 * Implements the drawn window parts: shapes that paint themselves and let mouse events pass
 * through, and a label that emits clicked. It also renders SVG artwork at the screen's pixel ratio
 * and has helpers for white labels, UTF-8 text and a modal message box.
 */
#include "qt/widgets.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

namespace vantrel {

ShapeWidget::ShapeWidget(Kind kind, QColor fill, QColor border, Qt::PenStyle border_style, QWidget* parent)
    : QWidget(parent), kind_(kind), fill_(fill), border_(border), border_style_(border_style) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShapeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, kind_ == Kind::kRoundedRectangle);
  QPen pen(border_, 1, border_style_);
  painter.setPen(pen);
  if (kind_ == Kind::kLine) {
    // The line is the widget's top pixel row, full width; the fill colour is not used.
    painter.drawLine(0, 0, width(), 0);
    return;
  }
  painter.setBrush(fill_);
  // The half-pixel inset centres the one-pixel pen on the outermost pixels; a 100×40 widget draws
  // its box from 0.5 to 99.5 by 0.5 to 39.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (kind_ == Kind::kRoundedRectangle) {
    painter.drawRoundedRect(box, 12, 12);
  } else {
    painter.drawRect(box);
  }
}

LinkLabel::LinkLabel(const QString& text, const QString& tool_tip, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(tool_tip);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // The click counts only if the button is released over the label, so dragging off cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

QPixmap Artwork(const QString& name, QSize size) {
  QSvgRenderer renderer(QStringLiteral(":/artwork/%1.svg").arg(name));
  // With no QGuiApplication the ratio is 1; at ratio 2 a 32×32 picture gets 64×64 device pixels
  // while painting stays in logical coordinates.
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

QLabel* MakeLabel(const QString& text, const QRect& geometry, QWidget* parent, Qt::Alignment alignment,
                  int point_size_x100, bool bold) {
  auto* label = new QLabel(text, parent);  // owned by its parent window
  label->setGeometry(geometry);
  label->setAlignment(alignment | Qt::AlignTop);
  QFont font = parent->font();
  // The size is in hundredths of a point: the default 825 is 8.25 pt.
  font.setPointSizeF(point_size_x100 / 100.0);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
  return label;
}

QString Text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

void ShowMessage(QWidget* parent, std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vantrel"), Text(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace vantrel
