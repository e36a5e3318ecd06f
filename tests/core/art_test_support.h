#pragma once

// What the art controllers' tests share: a fake media server serving pictures on 127.0.0.1, a
// job runner, colours to tell covers apart, and the failures log as lines.

#include <QLoggingCategory>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/jobs/job_runner.h"
#include "event_wait.h"
#include "fake_devices.h"
#include "fake_objects.h"
#include "images/images.h"
#include "upnp/constants.h"
#include "upnp/content_directory.h"
#include "upnp/discovery.h"

namespace art_testing {

using testing_window::pump;
using testing_window::wait_until;

struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb RED{200, 30, 30};
inline constexpr Rgb GREEN{30, 160, 60};
inline constexpr Rgb BLUE{30, 60, 200};

inline std::size_t offset(const images::Pixels& p, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
            static_cast<std::size_t>(x)) *
           static_cast<std::size_t>(p.bands);
}
inline Rgb pixel(const images::Pixels& p, int x, int y) {
    const std::size_t at = offset(p, x, y);
    return {p.data[at], p.data[at + 1], p.data[at + 2]};
}
// 255 where the picture has no alpha band.
inline int alpha(const images::Pixels& p, int x, int y) {
    return p.bands == 4 ? p.data[offset(p, x, y) + 3] : 255;
}

// JPEG and the resampling blur colours a little; the test colours are far apart.
inline bool close_to(Rgb c, Rgb want, int tolerance = 40) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}
inline bool close_to(const images::Pixels& p, int x, int y, Rgb want, int tolerance = 40) {
    return close_to(pixel(p, x, y), want, tolerance);
}

inline upnp::MediaEntry album(std::string id, std::string title, std::string art = "") {
    upnp::MediaEntry e;
    e.entry_type = "container";
    e.object_id = std::move(id);
    e.title = std::move(title);
    e.album_art = std::move(art);
    return e;
}
using fake::folder_object;
inline fake::FakeObject track_object(std::string id, std::string title, std::string number) {
    fake::FakeObject o;
    o.id = std::move(id);
    o.title = std::move(title);
    o.track_number = std::move(number);
    o.resource = "http://127.0.0.1:9/" + o.id + ".mp3";
    return o;
}

// The lines of the failures log (tovalis.failures, debug) while it lives.
class FailureLog {
  public:
    FailureLog() {
        current_ = this;
        QLoggingCategory::setFilterRules("tovalis.failures.debug=true");
        previous_ = qInstallMessageHandler(&FailureLog::handle);
    }
    ~FailureLog() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules({});
        current_ = nullptr;
    }
    FailureLog(const FailureLog&) = delete;
    FailureLog& operator=(const FailureLog&) = delete;

    // Lines that begin with prefix.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : lines_)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    std::string text() const {
        std::string all;
        for (const auto& line : lines_)
            all += line + "\n";
        return all;
    }

  private:
    // Failures are logged on the GUI thread, where the results arrive.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (current_ && context.category && std::string(context.category) == "tovalis.failures")
            current_->lines_.push_back(text.toStdString());
        else if (current_ && current_->previous_)
            current_->previous_(type, context, text);
    }
    static inline FailureLog* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<std::string> lines_;
};

class ArtTest : public ::testing::Test {
  protected:
    fake::FakeMediaServer server{"Music Box"};
    core::JobRunner jobs;

    // Before the controllers go: nothing may post to them afterwards.
    void TearDown() override { jobs.shutdown(); }

    std::shared_ptr<const upnp::UPnPDevice> server_record() const {
        auto d = std::make_shared<upnp::UPnPDevice>();
        d->device_type = upnp::MEDIA_SERVER_TYPE;
        d->friendly_name = "Music Box";
        d->location = server.location();
        d->services = {{upnp::CONTENT_SERVICE, server.content_url()}};
        return d;
    }

    // Serves the image at /art/NAME and returns its URL.
    std::string serve_jpeg(const std::string& name, const images::Image& image) {
        server.serve("/art/" + name, "image/jpeg", images::encode_jpeg(image, 95));
        return server.base_url() + "/art/" + name;
    }
    std::string serve_png(const std::string& name, const images::Image& image) {
        server.serve("/art/" + name, "image/png", images::encode_png(image));
        return server.base_url() + "/art/" + name;
    }

    std::size_t gets(const std::string& name) const {
        return fake::gets_of(server, "/art/" + name);
    }
    std::size_t browses_of(const std::string& object_id) const {
        std::size_t n = 0;
        for (const auto& r : server.soap_requests("Browse"))
            if (r.argument("ObjectID") == object_id)
                ++n;
        return n;
    }
};

} // namespace art_testing
