#include "picture_box.h"

#include <QMouseEvent>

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
