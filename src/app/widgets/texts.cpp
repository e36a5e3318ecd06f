/*
 * Formats device text for cells and tooltips.
 */
#include "app/widgets/texts.h"

#include "upnp/media_values.h"

namespace app {

QString duration_text_of(const std::string& duration) {
    return qt(upnp::seconds_to_time(upnp::time_to_seconds(duration)));
}

QString tooltip_text(const QString& text, int characters) {
    // The ellipsis counts towards the limit: with 5, "abcdefg" becomes "abcd…".
    const QString cut =
        text.size() > characters ? text.left(characters - 1) + QStringLiteral("\u2026") : text;
    // Escaped after the cut, so no entity is split; the result can exceed the limit.
    return cut.toHtmlEscaped();
}

QString whole_text_tooltip(const QString& text) {
    constexpr int TOOLTIP_CHARACTERS = 1000;
    // The qt tag forces rich text, so entities show as characters.
    return QStringLiteral("<qt>") + tooltip_text(text, TOOLTIP_CHARACTERS) +
           QStringLiteral("</qt>");
}

QVariant cell_alignment(bool centred) {
    return QVariant::fromValue(
        Qt::Alignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)));
}

} // namespace app
