#pragma once

// Tracks dragged from the library onto the queue. The drag never leaves the window, so the
// entries travel as they are, with every resource and its metadata; the format only names them
// so that a drop target can tell this drag from text or files.

#include <QMimeData>
#include <QString>

#include <vector>

#include "upnp/content_directory.h"

namespace app {

QString tracks_mime_type();

class TrackDrag : public QMimeData {
    Q_OBJECT
  public:
    explicit TrackDrag(std::vector<upnp::MediaEntry> tracks);
    const std::vector<upnp::MediaEntry>& tracks() const { return tracks_; }

    // The tracks of a drag, or nullptr when it carries none of ours.
    static const TrackDrag* of(const QMimeData* data);

  private:
    std::vector<upnp::MediaEntry> tracks_;
};

} // namespace app
