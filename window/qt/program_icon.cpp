#include "program_icon.h"

#include <QIconEngine>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr int kThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

bool isThemeSize(const QSize& size) {
  return size.width() == size.height() && std::find(std::begin(kThemeSizes), std::end(kThemeSizes),
                                                    size.width()) != std::end(kThemeSizes);
}

// Neither of Qt's own icon engines does both: its SVG engine keeps one added picture and names no
// size (the X11 window icon then gets four sizes of Qt's choosing, drawn by Qt rather than the
// pictures), its picture engine only shrinks its largest picture for larger sizes. This one gives
// the picture made for a size where there is one, and draws the scalable picture for any other
// size; without Qt's SVG plugin, the nearest picture.
class EverySizeIconEngine : public QIconEngine {
 public:
  EverySizeIconEngine(QIcon pictures, QIcon scalable)
      : pictures_(std::move(pictures)), scalable_(std::move(scalable)) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    if (!isThemeSize(size)) {
      QPixmap drawn = scalable_.pixmap(size, 1.0, mode, state);
      if (drawn.size() == size) return drawn;
    }
    return pictures_.pixmap(size, 1.0, mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device()->devicePixelRatioF();
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pixmap(size, mode, state).size();
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const int size : kThemeSizes) sizes.append(QSize(size, size));
    return sizes;
  }
  QIconEngine* clone() const override { return new EverySizeIconEngine(pictures_, scalable_); }
  QString key() const override { return QStringLiteral("zornivex-every-size"); }

 private:
  QIcon pictures_;
  QIcon scalable_;
};

}  // namespace

QIcon programIcon() {
  QIcon pictures;
  for (const int size : kThemeSizes) {
    pictures.addFile(QStringLiteral(":/icon/%1x%1/apps/io.github.zornivex.Zornivex.png").arg(size));
  }
  const QIcon scalable(QStringLiteral(":/icon/scalable/apps/io.github.zornivex.Zornivex.svg"));
  return QIcon(new EverySizeIconEngine(pictures, scalable));
}
