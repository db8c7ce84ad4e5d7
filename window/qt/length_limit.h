#pragma once

#include <QLineEdit>
#include <QValidator>

// Refuses, whole, any edit that would make a box's text longer than the limit (in UTF-16 units).
// QLineEdit's own maxLength cuts a long paste at the limit instead, without a word and even in the
// middle of a surrogate pair. A refused edit leaves the box as it was and the box emits
// inputRejected.
class LengthLimit : public QValidator {
  Q_OBJECT

 public:
  LengthLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}

  State validate(QString& text, int& position) const override;
  int limit() const { return limit_; }

 private:
  int limit_;
};

// Puts the limit on the box, in place of its maxLength.
void limitLength(QLineEdit& box, int limit);
