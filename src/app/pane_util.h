#pragma once

// Small helpers the panes share.

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>

#include "images/images.h"

namespace app {

// The dash shown where a text is missing (a track without title, a volume not read yet).
inline const QString EM_DASH = QStringLiteral("\u2014");

inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// A track's duration text as shown: minutes and seconds ("0:00" when unreadable).
QString duration_text_of(const std::string& duration);

QPixmap pixmap_from_pixels(const images::Pixels& pixels);
// The desktop theme's icon of that freedesktop name, else the one drawn for Tovalis.
QIcon themed_icon(const QString& name);

} // namespace app
