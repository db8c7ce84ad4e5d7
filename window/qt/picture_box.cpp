#include "picture_box.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(const QString& objectName, const QString& picture, QWidget* parent)
    : QLabel(parent) {
  setObjectName(objectName);
  setPixmap(QPixmap(picture));
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFocusPolicy(Qt::StrongFocus);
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
  if (click) emit clicked();
}

void PictureBox::showProgress(int percent) {
  if (percent < 0) {
    ++unknownSteps_;
  } else if (progress_ == percent) {
    return;
  }
  progress_ = percent;
  // Read out by screen readers, as the drawing is not.
  setAccessibleDescription(percent < 0 ? tr("Typing into the chat window")
                                       : tr("Typing into the chat window: %1% done").arg(percent));
  update();
}

void PictureBox::hideProgress() {
  if (!progress_) return;
  progress_.reset();
  setAccessibleDescription(QString());
  update();
}

// The picture darkened, a bar along its bottom edge and the share done in its middle: the picture's
// own caption would no longer say what happens when it is clicked.
void PictureBox::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!progress_) return;
  const QRect picture(QPoint(0, 0), pixmap().size());
  QPainter painter(this);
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
                   *progress_ < 0 ? tr("Typing") : tr("Typing %1%").arg(*progress_));
}
