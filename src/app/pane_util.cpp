#include "app/pane_util.h"

#include "app/bundled_icons.h"

#include <QImage>
#include <QPainter>
#include <QStyle>

#include "upnp/media_values.h"

namespace app {

QString duration_text_of(const std::string& duration) {
    return qt(upnp::seconds_to_time(upnp::time_to_seconds(duration)));
}

QString tooltip_text(const QString& text, int characters) {
    const QString cut =
        text.size() > characters ? text.left(characters - 1) + QStringLiteral("\u2026") : text;
    return cut.toHtmlEscaped();
}

QPixmap pixmap_from_pixels(const images::Pixels& pixels) {
    const QImage::Format format =
        pixels.bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const QImage view(pixels.data.data(), pixels.width, pixels.height, pixels.width * pixels.bands,
                      format);
    return QPixmap::fromImage(view.copy());
}

QIcon themed_icon(const QString& name) {
    // As QIcon::fromTheme(name, fallback) decides, but the fallback is only made when needed.
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return bundled_icon(name);
    return icon;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Device text is data, never markup.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
    // The whole text as the tooltip when it was cut: escaped, as a tooltip that looks like
    // markup is read as markup, and cut itself to what a tooltip can show.
    constexpr int TOOLTIP_CHARACTERS = 1000;
    const QString tip = shown == text()
                            ? QString()
                            : QStringLiteral("<qt>") + tooltip_text(text(), TOOLTIP_CHARACTERS) +
                                  QStringLiteral("</qt>");
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace app
