#pragma once

// Tracks dragged from the library onto the queue. The drag never leaves the window, so the
// entries travel as they are, with every resource and its metadata; the format only names them
// so that a drop target can tell this drag from text or files.

#include <QMimeData>
#include <QString>

#include <vector>

#include "upnp/content_directory.h"

namespace app {

inline QString tracks_mime_type() {
    return QStringLiteral("application/x-tovalis-tracks");
}

class TrackDrag : public QMimeData {
  public:
    explicit TrackDrag(std::vector<upnp::MediaEntry> tracks) : tracks_(std::move(tracks)) {
        setData(tracks_mime_type(), QByteArray());
    }
    const std::vector<upnp::MediaEntry>& tracks() const { return tracks_; }

    // The tracks of a drag, or nullptr when it carries none of ours.
    static const TrackDrag* of(const QMimeData* data) {
        return dynamic_cast<const TrackDrag*>(data);
    }

  private:
    std::vector<upnp::MediaEntry> tracks_;
};

} // namespace app
