// A device description document, read into device records.

#include "upnp/discovery.h"
#include "upnp/error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& device :
             upnp::parse_device_description_document("http://192.168.1.2:8200/rootDesc.xml", document))
            (void)device.has_service(upnp::CONTENT_SERVICE);
    } catch (const upnp::Error&) {
    }
    return 0;
}
