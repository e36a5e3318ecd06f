// A SOAP answer: the values every caller picks out of one, faults included.

#include "upnp/error.h"
#include "upnp/protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    try {
        (void)upnp::xml_response_values(answer, {"Result", "TotalMatches", "NumberReturned",
                                                 "CurrentTransportState", "RelTime", "CurrentVolume",
                                                 "errorCode", "errorDescription"});
        (void)upnp::xml_response_value(answer, "Result");
    } catch (const upnp::Error&) {
    }
    return 0;
}
