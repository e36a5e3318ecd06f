#pragma once

// Decoded pixels travel in queued signals of more than one controller: declared once, here.

#include <QMetaType>

#include "images/images.h"

Q_DECLARE_METATYPE(images::Pixels)
