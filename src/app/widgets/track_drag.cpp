/*
 * Carries library tracks inside the drag's own mime object.
 */
#include "app/widgets/track_drag.h"

namespace app {

QString tracks_mime_type() {
    return QStringLiteral("application/x-tovalis-tracks");
}

TrackDrag::TrackDrag(std::vector<upnp::MediaEntry> tracks) : tracks_(std::move(tracks)) {
    setData(tracks_mime_type(), QByteArray());
}

const TrackDrag* TrackDrag::of(const QMimeData* data) {
    // Null data gives nullptr too, as does any other mime type's object.
    return qobject_cast<const TrackDrag*>(data);
}

} // namespace app
