#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>

// Selects the whole prompt the first time the box gets the focus while it still shows it, so that
// the first character typed replaces the prompt rather than joining it. The prompt itself stays
// until then.
class PromptSelection : public QObject {
 public:
  PromptSelection(QLineEdit& box, QString prompt);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit& box_;
  QString prompt_;
  bool done_ = false;
  // The click that brought the focus would put the caret where it landed and drop the selection.
  bool swallowClick_ = false;
};
