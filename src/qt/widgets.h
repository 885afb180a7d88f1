#pragma once
// The small drawn parts of the windows: shapes, lines, pictures and labels
// that act as links.

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <string_view>

namespace vantrel {

// A rectangle, rounded rectangle or horizontal line.
class ShapeWidget : public QWidget {
 public:
  enum class Kind { kRectangle, kRoundedRectangle, kLine };
  ShapeWidget(Kind kind, QColor fill, QColor border, Qt::PenStyle border_style, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  QColor fill_;
  QColor border_;
  Qt::PenStyle border_style_;
};

// A label that opens something when clicked.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  LinkLabel(const QString& text, const QString& tool_tip, QWidget* parent);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// One of the program's pictures, rendered from its SVG at `size` logical pixels.
QPixmap Artwork(const QString& name, QSize size);

// A white label on a transparent background in the window's font.
QLabel* MakeLabel(const QString& text, const QRect& geometry, QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft,
                  int point_size_x100 = 825, bool bold = false);

// A UTF-8 text of the client's as a QString.
QString Text(std::string_view utf8);

// A message box titled "Vantrel" with the text and an OK button; waits until it is dismissed.
void ShowMessage(QWidget* parent, std::string_view text);

}  // namespace vantrel
