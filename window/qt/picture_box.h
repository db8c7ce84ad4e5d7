#pragma once

#include <QLabel>
#include <cstdint>
#include <optional>

class QPainter;

// A picture at natural size from the top-left corner that reports clicks and can hold the focus,
// like the picture boxes the window is laid out with. It draws no pressed look, but a mark while
// it has the focus. One that acts as a button is clicked from the keyboard too, as a push button
// is: Space (on its release) and Enter.
class PictureBox : public QLabel {
  Q_OBJECT

 public:
  PictureBox(const QString& objectName, const QString& picture, QWidget* parent);

  // To a screen reader the box is then a button whose press action clicks it, rather than an
  // image, and Space and Enter click it.
  void actAsButton() { button_ = true; }
  bool actsAsButton() const { return button_; }

  // The share shown: none while no progress is shown, negative while it is not known.
  std::optional<int> progress() const { return progress_; }

 public slots:
  // Draws how much of a long job is done over the picture, from 0 to 100; a negative share, when
  // it is not known, draws a bar that moves on with each call.
  void showProgress(int percent);
  void hideProgress();
  // What a click does, for whoever presses the box without the mouse (a screen reader).
  void click() { emit clicked(); }

 public:
  // The window system's time of the release or the key press that made the last click (on X11 the
  // server time), for a window manager that weighs the activation the click asks for by it; 0
  // before one.
  std::uint32_t lastClickTime() const { return lastClickTime_; }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void announceProgress();
  void clickAt(std::uint64_t timestamp);
  void drawProgress(QPainter& painter) const;
  void drawFocusMark(QPainter& painter) const;

  bool button_ = false;
  bool pressed_ = false;
  bool spacePressed_ = false;
  std::uint32_t lastClickTime_ = 0;
  std::optional<int> progress_;
  int unknownSteps_ = 0;
};

// The words for the share done, as drawn over the picture and read out by screen readers.
QString progressWords(int percent);
