// A SOAP answer: the values every caller picks out of one, faults included.

#include "upnp/error.h"
#include "upnp/protocol.h"
#include "upnp/text.h"
#include "upnp/xml.h"

#include "bounded.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string received(reinterpret_cast<const char*>(data), size);
    // As soap_request prepares an answer: bytes repaired, forbidden references neutralised.
    const upnp::XmlByteScan scan = upnp::scan_xml_bytes(received);
    std::string answer = scan.clean ? received : upnp::repair_xml_bytes(received);
    if (!upnp::is_clean_xml_bytes(answer))
        std::abort();
    upnp::neutralise_forbidden_references(answer);
    try {
        const auto values = upnp::xml_response_values(
            answer, {"Result", "TotalMatches", "NumberReturned", "CurrentTransportState", "RelTime",
                     "CurrentVolume", "errorCode", "errorDescription", "CurrentTransportStatus"});
        for (const auto& value : values)
            if (value.size() > answer.size())
                std::abort();
        // What the renderer readers and the fault reader make of them.
        fuzz_support::check_bounded(upnp::device_text(values[3], upnp::MAX_VALUE_BYTES),
                                    upnp::MAX_VALUE_BYTES, "transport state");
        fuzz_support::check_bounded(upnp::device_text(values[8], upnp::MAX_VALUE_BYTES),
                                    upnp::MAX_VALUE_BYTES, "transport status");
        fuzz_support::check_bounded(upnp::device_text(values[7], upnp::MAX_MESSAGE_BYTES),
                                    upnp::MAX_MESSAGE_BYTES, "fault description");
        (void)upnp::xml_response_value(answer, "Result");
    } catch (const upnp::Error&) {
    }
    return 0;
}
