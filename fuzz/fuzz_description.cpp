// A device description document, read into device records.

#include "upnp/discovery.h"
#include "upnp/error.h"

#include "bounded.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input as a description document fetched from a fixed LAN address, then aborts on the
// first device record that breaks a rule on text bounds, loopback URLs or the pairing of services
// with descriptions. An upnp::Error is the accepted way to refuse a document, so it ends the run
// normally. Any other exception leaves the function and counts as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& device : upnp::parse_device_description_document(
                 "http://192.168.1.2:8200/rootDesc.xml", document)) {
            (void)device.has_service(upnp::CONTENT_SERVICE);
            fuzz_support::check_bounded(device.friendly_name, upnp::MAX_NAME_BYTES,
                                        "friendly name");
            fuzz_support::check_bounded(device.manufacturer, upnp::MAX_NAME_BYTES, "manufacturer");
            fuzz_support::check_bounded(device.model_name, upnp::MAX_NAME_BYTES, "model name");
            fuzz_support::check_bounded(device.device_type, upnp::MAX_VALUE_BYTES, "device type");
            // A LAN device never names this machine's loopback.
            for (const auto& [type, url] : device.services)
                if (upnp::points_at_loopback(url))
                    std::abort();
            // Nor does a service description it names, which is fetched to learn its actions.
            if (device.descriptions.size() != device.services.size())
                std::abort();
            for (const auto& [type, url] : device.descriptions) {
                // An empty URL passes check_reference, so an entry may lack a usable description
                // URL, yet it still counts towards the size compared above.
                fuzz_support::check_reference(url, "service description URL");
                if (upnp::points_at_loopback(url))
                    std::abort();
            }
            fuzz_support::check_bounded(device.udn, upnp::MAX_VALUE_BYTES, "UDN");
        }
    } catch (const upnp::Error&) {
    }
    return 0;
}
