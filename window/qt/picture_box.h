#pragma once

#include <QLabel>
#include <optional>

// A picture at natural size from the top-left corner that reports clicks and can hold the focus,
// like the picture boxes the window is laid out with. It draws no pressed look.
class PictureBox : public QLabel {
  Q_OBJECT

 public:
  PictureBox(const QString& objectName, const QString& picture, QWidget* parent);

 public slots:
  // Draws how much of a long job is done over the picture, from 0 to 100; a negative share, when
  // it is not known, draws a bar that moves on with each call.
  void showProgress(int percent);
  void hideProgress();

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool pressed_ = false;
  std::optional<int> progress_;
  int unknownSteps_ = 0;
};
