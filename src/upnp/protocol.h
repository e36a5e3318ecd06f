#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/constants.h"
#include "upnp/error.h"
#include "upnp/xml.h"

namespace upnp {

using Arguments = std::vector<std::pair<std::string, std::string>>;

inline constexpr double HTTP_GET_TIMEOUT = 5.0;
inline constexpr double SOAP_TIMEOUT = 10.0;
inline constexpr const char* SOAP_ENVELOPE_NS = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* SOAP_ENCODING_STYLE = "http://schemas.xmlsoap.org/soap/encoding/";

// Process-wide set-up of the HTTP client; call once before any thread starts (later calls
// do nothing).
void initialise_network();

// While a scope lives, raising its flag (from any thread) abandons the calling thread's HTTP
// exchanges at their next progress check, about once a second at the latest, with an Error;
// an SSDP search stops listening early. Lets a caller that no longer wants an answer get its
// thread back well before the exchange's own time limit.
class CancelScope {
  public:
    explicit CancelScope(const std::atomic<bool>* flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};
// True when the calling thread's current CancelScope has been raised.
bool cancel_requested();

// Text after the last '}' of an expanded name; the whole name when there is none.
std::string local_name(std::string_view tag);

// Text of the first direct child whose local name is name, or "".
std::string child_text(const Element& element, std::string_view name);

// RFC 3986 resolution of path against base_url; "" for an empty reference.
// Throws upnp::Error when either cannot be parsed as a URL.
std::string make_absolute(const std::string& base_url, const std::string& path);

// GET of an http/https URL; the body unchanged. 5 s bound on connecting and on each wait.
std::string http_get(const std::string& url);
// The same with another bound; for tests and tools.
std::string http_get(const std::string& url, double timeout);

// The exact nine-line SOAP 1.1 request body for one action.
std::string soap_body(const std::string& service, const std::string& action,
                      const Arguments& arguments);

// POSTs one SOAP action and returns the answer body, checked to be UTF-8.
std::string soap_request(const std::string& url, const std::string& service,
                         const std::string& action, const Arguments& arguments,
                         double timeout = SOAP_TIMEOUT);

// Text of the first element in document order (root included) with local name wanted, or "".
std::string xml_response_value(const std::string& response, std::string_view wanted);

// The same lookup for several names in one parse; results in the order of wanted.
std::vector<std::string> xml_response_values(const std::string& response,
                                             const std::vector<std::string_view>& wanted);

} // namespace upnp
