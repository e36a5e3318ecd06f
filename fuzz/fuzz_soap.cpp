// A SOAP answer: the values every caller picks out of one, faults included.

#include "upnp/error.h"
#include "upnp/media_values.h"
#include "upnp/protocol.h"
#include "upnp/renderer_control.h"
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
        (void)upnp::xml_response_value(answer, "Result");
    } catch (const upnp::Error&) {
    }
    // What the renderer's poll readers and the fault reader make of it, as the window gets it.
    using fuzz_support::check_bounded;
    try {
        const upnp::TransportInfo transport = upnp::read_transport_info(answer);
        check_bounded(transport.state, upnp::MAX_VALUE_BYTES, "transport state");
        check_bounded(transport.status, upnp::MAX_VALUE_BYTES, "transport status");
    } catch (const upnp::Error&) {
    }
    try {
        const upnp::PositionInfo position = upnp::read_position_info(answer);
        check_bounded(position.track, upnp::MAX_VALUE_BYTES, "track");
        fuzz_support::check_reference(position.uri, "track URI");
        for (const std::string* time :
             {&position.duration, &position.rel_time, &position.abs_time}) {
            check_bounded(*time, upnp::MAX_VALUE_BYTES, "time");
            // A time is known and honest, or not given at all.
            if (!time->empty() && !upnp::is_honest_time(*time))
                std::abort();
        }
    } catch (const upnp::Error&) {
    }
    if (const auto fault = upnp::read_soap_fault(received)) {
        check_bounded(fault->code_text, upnp::MAX_VALUE_BYTES, "fault code");
        check_bounded(fault->description, upnp::MAX_MESSAGE_BYTES, "fault description");
        if (fault->code < 0 || fault->code > 99999)
            std::abort();
    }
    return 0;
}
