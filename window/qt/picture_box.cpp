#include "picture_box.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "frm_main_design.h"
#include "frm_main_texts.h"
#include "picture_box_accessible.h"

PictureBox::PictureBox(const QString& objectName, const QString& picture, QWidget* parent)
    : QLabel(parent) {
  setObjectName(objectName);
  setPixmap(QPixmap(picture));
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFocusPolicy(Qt::StrongFocus);
  installPictureBoxAccessibility();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

// A click is a press and a release on the box, as with a button: sliding off before letting go
// cancels it.
void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (!click) return;
  clickAt(event->timestamp());
}

// As a push button: Enter clicks at once, Space when it is let go, so that Space held down and
// moved off with Tab clicks nothing. A key held down clicks once, not at each repeat.
void PictureBox::keyPressEvent(QKeyEvent* event) {
  if (!button_) return QLabel::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:  // on the keypad
      if (!event->isAutoRepeat()) clickAt(event->timestamp());
      return;
    case Qt::Key_Space:
      if (!event->isAutoRepeat()) spacePressed_ = true;
      return;
    default:
      return QLabel::keyPressEvent(event);
  }
}

void PictureBox::keyReleaseEvent(QKeyEvent* event) {
  if (!button_ || event->key() != Qt::Key_Space) return QLabel::keyReleaseEvent(event);
  if (event->isAutoRepeat() || !spacePressed_) return;
  spacePressed_ = false;
  clickAt(event->timestamp());
}

void PictureBox::focusOutEvent(QFocusEvent* event) {
  spacePressed_ = false;
  QLabel::focusOutEvent(event);  // draws the box again, without its focus mark
}

void PictureBox::clickAt(std::uint64_t timestamp) {
  // Qt gives the time of the X event, a 32-bit server time, in the wider type of every platform.
  lastClickTime_ = static_cast<std::uint32_t>(timestamp);
  emit clicked();
}

void PictureBox::showProgress(int percent) {
  if (percent < 0) {
    ++unknownSteps_;
  } else if (progress_ == percent) {
    return;
  }
  const bool known = progress_ && *progress_ >= 0;
  progress_ = percent;
  // The moving bar of an unknown share is no news for a screen reader.
  if (percent >= 0 || known || unknownSteps_ == 1) announceProgress();
  update();
}

void PictureBox::hideProgress() {
  if (!progress_) return;
  progress_.reset();
  unknownSteps_ = 0;
  announceProgress();
  update();
}

// Read out by screen readers, as the drawing is not.
void PictureBox::announceProgress() {
  QAccessibleValueChangeEvent changed(this, progress_ && *progress_ > 0 ? *progress_ : 0);
  QAccessible::updateAccessibility(&changed);
}

QString progressWords(int percent) { return QString::fromStdString(typingProgressWords(percent)); }

void PictureBox::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!progress_ && !hasFocus()) return;
  QPainter painter(this);
  if (progress_) drawProgress(painter);
  if (hasFocus()) drawFocusMark(painter);
}

// The picture darkened, a bar along its bottom edge and the share done in its middle: the picture's
// own caption would no longer say what happens when it is clicked.
void PictureBox::drawProgress(QPainter& painter) const {
  const QRect picture(QPoint(0, 0), pixmap().size());
  painter.fillRect(picture, QColor(0, 0, 0, 170));
  const int barHeight = 4;
  const QRect track(picture.left() + 4, picture.bottom() - barHeight - 3, picture.width() - 8,
                    barHeight);
  QRect bar = track;
  if (*progress_ < 0) {
    const int width = track.width() / 4;
    bar.setWidth(width);
    bar.moveLeft(track.left() + (unknownSteps_ * width / 3) % (track.width() - width + 1));
  } else {
    bar.setWidth(track.width() * *progress_ / 100);
  }
  painter.fillRect(bar, QColor(220, 40, 40));
  painter.setPen(Qt::white);
  painter.drawText(picture.adjusted(0, 0, 0, -barHeight - 4), Qt::AlignCenter,
                   progressWords(*progress_));
}

void PictureBox::drawFocusMark(QPainter& painter) const {
  QPolygon white, black;
  forEachFocusMarkPixel(
      pixmap().width(), pixmap().height(), kFocusMarkInset,
      [&](int x, int y, bool isWhite) { (isWhite ? white : black) << QPoint(x, y); });
  painter.setPen(Qt::white);
  painter.drawPoints(white);
  painter.setPen(Qt::black);
  painter.drawPoints(black);
}
