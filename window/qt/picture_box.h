#pragma once

#include <QLabel>

// A picture at natural size from the top-left corner that reports clicks and can hold the focus,
// like the picture boxes the window is laid out with. It draws no pressed look.
class PictureBox : public QLabel {
  Q_OBJECT

 public:
  PictureBox(const QString& objectName, const QString& picture, QWidget* parent);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};
