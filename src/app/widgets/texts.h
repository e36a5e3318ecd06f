#pragma once

// How the window writes device text: missing values, durations and tooltips.

#include <QString>
#include <QVariant>

#include <string>

namespace app {

// The dash shown where a text is missing (a track without title, a volume not read yet).
inline const QString EM_DASH = QStringLiteral("\u2014");

inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// A track's duration text as shown: minutes and seconds ("0:00" when unreadable).
QString duration_text_of(const std::string& duration);

// Device text for a tooltip: at most that many characters, escaped (a tooltip is read as
// markup when it looks like some).
QString tooltip_text(const QString& text, int characters);
// The tooltip that shows a cut text whole: escaped, as a tooltip that looks like markup is read
// as markup, and cut itself to what a tooltip can show.
QString whole_text_tooltip(const QString& text);

// Where a list's cell or heading stands: centred for short values of one width (numbers,
// durations, types), else at the left.
QVariant cell_alignment(bool centred);

} // namespace app
