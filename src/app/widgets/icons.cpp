// Qt's own engine for icons made of files reads every file as it is added and asks each image
// plugin (SVG, GIF, JPEG, ...) whether it knows the format: for a dozen icons at seven sizes that
// is a noticeable part of the window's start, and pixmaps nobody paints. This engine reads one
// rendering when a size is first painted, as PNG, and keeps what it made.

#include "app/widgets/icons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <array>

namespace app {

namespace {

// The sizes the build renders every drawing at (src/app/CMakeLists.txt), smallest first.
constexpr std::array<int, 7> RENDERED_SIZES{16, 22, 24, 32, 48, 64, 128};

class BundledIconEngine final : public QIconEngine {
  public:
    explicit BundledIconEngine(QString name) : name_(std::move(name)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (size.isEmpty())
            return {};
        const quint64 key =
            (quint64(size.width()) << 32) | (quint64(size.height()) << 8) | quint64(mode);
        if (const auto found = made_.constFind(key); found != made_.constEnd())
            return *found;
        QPixmap made = drawn_at(size);
        // Disabled and selected looks come from the style, as for any other icon.
        if (mode != QIcon::Normal && !made.isNull())
            if (QStyle* style = QApplication::style()) {
                QStyleOption option;
                option.palette = QApplication::palette();
                made = style->generatedIconPixmap(mode, made, &option);
            }
        made_.insert(key, made);
        return made;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
        return pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int size : RENDERED_SIZES)
            sizes.append(QSize(size, size));
        return sizes;
    }

    bool isNull() override { return false; }
    QString iconName() override { return name_; }
    QString key() const override { return QStringLiteral("tovalis-bundled"); }
    QIconEngine* clone() const override { return new BundledIconEngine(name_); }

  private:
    // The smallest rendering at least as large as asked (the largest when none is), fitted to
    // the size asked when it is not one of the rendered sizes.
    QPixmap drawn_at(const QSize& size) const {
        const int wanted = std::max(size.width(), size.height());
        const auto at = std::find_if(RENDERED_SIZES.begin(), RENDERED_SIZES.end(),
                                     [&](int s) { return s >= wanted; });
        const int rendered = at == RENDERED_SIZES.end() ? RENDERED_SIZES.back() : *at;
        // Qt's own PNG reader only: a reader left to detect the format loads every image plugin
        // (QtSvg and libjpeg among them) to ask it about the file, even with the format named,
        // and the window's icon is read before the window first shows.
        QImageReader reader(QStringLiteral(":/icons/%1/%2.png").arg(rendered).arg(name_), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (image.isNull())
            return {};
        if (image.size() == size)
            return QPixmap::fromImage(image);
        return QPixmap::fromImage(
            image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    QString name_;
    QHash<quint64, QPixmap> made_;
};

} // namespace

QIcon bundled_icon(const QString& name) {
    return QIcon(new BundledIconEngine(name));
}

QIcon themed_icon(const QString& name) {
    // As QIcon::fromTheme(name, fallback) decides, but the fallback is only made when needed.
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return bundled_icon(name);
    return icon;
}

} // namespace app
