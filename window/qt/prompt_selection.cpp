/*
 * Lets the box's events through, except for one mouse press that it withholds.
 */
#include "prompt_selection.h"

#include <QFocusEvent>
#include <utility>

PromptSelection::PromptSelection(QLineEdit& box, QString prompt)
    : box_(box), prompt_(std::move(prompt)) {
  box_.installEventFilter(this);
}

bool PromptSelection::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &box_) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
      if (!done_ && box_.text() == prompt_) {
        done_ = true;
        box_.selectAll();
        // Focus comes before the press that caused it, so the flag waits for that press.
        swallowClick_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
      }
      return false;
    case QEvent::MouseButtonPress:
      if (!swallowClick_) return false;
      swallowClick_ = false;
      return true;
    case QEvent::FocusOut:
      // A press that never came must not cost a later click.
      swallowClick_ = false;
      return false;
    default:
      return false;
  }
}
