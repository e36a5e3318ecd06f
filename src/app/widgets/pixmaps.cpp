/*
 * Copies decoded RGB or RGBA pixels into a pixmap.
 */
#include "app/widgets/pixmaps.h"

#include <QImage>

namespace app {

QPixmap pixmap_from_pixels(const images::Pixels& pixels) {
    const QImage::Format format =
        pixels.bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // The row length is passed because QImage otherwise expects rows padded to four bytes.
    const QImage view(pixels.data.data(), pixels.width, pixels.height, pixels.width * pixels.bands,
                      format);
    return QPixmap::fromImage(view.copy());
}

} // namespace app
