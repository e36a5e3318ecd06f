#pragma once

// A content directory serving one big folder in pages from answers built once, like a server
// that caps its answers: StartingIndex and RequestedCount are honoured, at most PAGE_CAP
// entries go in one answer. Its own work per request is a lookup, so browse is what is measured.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "big_folder.h"
#include "fake_devices.h"

namespace bench_support {

class PagedServer : public fake::FakeDevice {
  public:
    static constexpr std::size_t PAGE_CAP = 5000;

    explicit PagedServer(int count)
        : fake::FakeDevice("urn:schemas-upnp-org:device:MediaServer:1", "Paged"),
          objects_(big_folder(count)) {
        add_service(SERVICE, "/ctl/ContentDirectory");
    }
    ~PagedServer() override { stop(); }
    std::string content_url() const { return control_url(SERVICE); }

  protected:
    std::pair<int, std::string> handle_action(const fake::RecordedRequest& request) override {
        const std::size_t total = objects_.size();
        const std::size_t start =
            std::min<std::size_t>(std::stoull("0" + request.argument("StartingIndex")), total);
        std::size_t count = std::stoull("0" + request.argument("RequestedCount"));
        count = std::min({count == 0 ? total : count, total - start, PAGE_CAP});
        std::lock_guard lock(mutex_);
        auto& answer = answers_[{start, count}];
        if (answer.empty()) {
            const std::vector<fake::FakeObject> page(
                objects_.begin() + static_cast<std::ptrdiff_t>(start),
                objects_.begin() + static_cast<std::ptrdiff_t>(start + count));
            answer = browse_answer(fake::didl_lite(page), static_cast<int>(count),
                                   static_cast<int>(total));
        }
        return {200, answer};
    }

  private:
    static constexpr const char* SERVICE = "urn:schemas-upnp-org:service:ContentDirectory:1";
    std::vector<fake::FakeObject> objects_;
    std::mutex mutex_;
    std::map<std::pair<std::size_t, std::size_t>, std::string> answers_;
};

} // namespace bench_support
