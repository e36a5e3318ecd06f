#include "app/pane_util.h"

#include "app/bundled_icons.h"

#include <QImage>

#include "upnp/media_values.h"

namespace app {

QString duration_text_of(const std::string& duration) {
    return qt(upnp::seconds_to_time(upnp::time_to_seconds(duration)));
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

} // namespace app
