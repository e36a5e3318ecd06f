#pragma once

#include <QPixmap>

#include "images/images.h"

namespace app {

// Decoded pixels as a pixmap; the only step of a cover's way that runs on the GUI thread.
QPixmap pixmap_from_pixels(const images::Pixels& pixels);

} // namespace app
