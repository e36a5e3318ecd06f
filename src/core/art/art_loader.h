#pragma once

// The now-playing pane's album art: fetched and fitted off the GUI thread, one track's at a
// time. Only the art of the track shown may arrive: each new track makes every result still on
// its way stale, and a stale result is dropped without a trace.

#include <QObject>

#include <optional>
#include <string>

#include "core/art/image_fetch.h"
#include "core/art/image_meta.h"
#include "core/jobs/job_runner.h"

namespace core {

// The art box's edge in points; the art is fitted within it, never enlarged.
inline constexpr int ART_BOX = 96;

class ArtLoader : public QObject {
    Q_OBJECT
  public:
    explicit ArtLoader(JobRunner& jobs, QObject* parent = nullptr);

    // The art URL of the track shown ("" when it has none), or no value before the first.
    const std::optional<std::string>& url() const { return url_; }

  public Q_SLOTS:
    // Shows a new track's art: `loading` at once, then `shown` or `missing`. box_pixels is the
    // box's edge in device pixels.
    void load(const std::string& url, int box_pixels);

  Q_SIGNALS:
    // The art of the track shown is on its way (true) or there is none (false).
    void loading(bool on_its_way);
    void shown(const images::Pixels& image);
    // No art after all: it could not be fetched or decoded.
    void missing();
    // A line for standard output: "Album art download error: ..." or "... display error: ...".
    void diagnostic(const std::string& line);

  private:
    void fetched(RequestKind::Token token, const std::string& url, const ImageResult& result);

    JobRunner& jobs_;
    RequestKind request_;
    std::optional<std::string> url_;
};

} // namespace core
