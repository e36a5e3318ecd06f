#pragma once

// What a screen reader sees of the cover grid: the canvas paints its cells itself, so without
// this it would be one unnamed surface. Here it is a list, and each cover an item of it named by
// its album's title and artist.

class QAccessibleInterface;
class QObject;
class QString;

namespace app {

// The accessibility factory for CoverCanvas; installed by the first canvas made.
QAccessibleInterface* cover_canvas_accessible(const QString& class_name, QObject* object);

} // namespace app
