#include "picture_box_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLatin1StringView>

#include "picture_box.h"

namespace {

// Qt's own interface for a label reports an image with no action: a screen reader says "image",
// and its user cannot send.
class PictureBoxAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit PictureBoxAccessible(PictureBox* box) : QAccessibleWidget(box) {}

  QAccessible::Role role() const override {
    return box()->actsAsButton() ? QAccessible::Button : QAccessible::Graphic;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface && box()->actsAsButton())
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text which) const override {
    if (which == QAccessible::Value) {
      const std::optional<int> progress = box()->progress();
      return progress ? progressWords(*progress) : QString();
    }
    return QAccessibleWidget::text(which);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (box()->actsAsButton()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction() && box()->actsAsButton()) {
      box()->click();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

  // The share of the send done; 0 while none is under way or the share is not known yet.
  QVariant currentValue() const override {
    const std::optional<int> progress = box()->progress();
    return progress && *progress > 0 ? *progress : 0;
  }
  void setCurrentValue(const QVariant&) override {}  // read-only: it shows how far a send is
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  PictureBox* box() const { return static_cast<PictureBox*>(widget()); }
};

QAccessibleInterface* pictureBoxFactory(const QString& className, QObject* object) {
  if (className == QLatin1StringView("PictureBox") && object && object->isWidgetType())
    return new PictureBoxAccessible(static_cast<PictureBox*>(object));
  return nullptr;
}

}  // namespace

void installPictureBoxAccessibility() {
  static const bool installed = (QAccessible::installFactory(pictureBoxFactory), true);
  static_cast<void>(installed);
}
