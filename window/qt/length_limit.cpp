#include "length_limit.h"

#include <limits>

QValidator::State LengthLimit::validate(QString& text, int& /*position*/) const {
  return text.size() > limit_ ? Invalid : Acceptable;
}

void limitLength(QLineEdit& box, int limit) {
  box.setValidator(new LengthLimit(limit, &box));
  // The validator decides; the box's own limit would cut the text before the validator sees it.
  box.setMaxLength(std::numeric_limits<int>::max());
}
