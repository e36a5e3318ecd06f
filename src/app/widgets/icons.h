#pragma once

// The icons drawn for Tovalis (data/icons), rendered to PNG at build time at a few sizes and
// compiled in: the fallback wherever the desktop's theme lacks an icon.

#include <QIcon>
#include <QString>

namespace app {

// The drawing of that name, read and scaled only when a size of it is first painted.
QIcon bundled_icon(const QString& name);
// The desktop theme's icon of that freedesktop name, else the one drawn for Tovalis.
QIcon themed_icon(const QString& name);

} // namespace app
