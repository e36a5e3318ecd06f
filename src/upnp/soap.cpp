/*
 * Sends a UPnP action as a SOAP request over HTTP and gives back the answer as text ready for an
 * XML parser. The shorter soap_request overloads fill in limits and a null feed and end in the
 * last one, which builds the envelope, performs the exchange and sorts the outcome. Redirects and
 * refusals leave as an Error, a refusal carrying the device's own fault code where one can be
 * read. A good answer is repaired where its bytes need it and comes back either as the returned
 * string or, when a feed took it in, through that feed.
 */
#include "upnp/soap.h"

#include "upnp/constants.h"
#include "upnp/error.h"
#include "upnp/log.h"
#include "upnp/text.h"
#include "upnp/xml.h"
#include "upnp/xml_lookup.h"

#include <algorithm>

namespace upnp {

namespace {

// A device's own text as a dialog can show it: a fault may hold megabytes, or control and
// bidirectional characters.
std::string dialog_text(std::string_view text) {
    return device_text(text, MAX_MESSAGE_BYTES);
}

// A UPnP device answers a refused action with status 500 and a SOAP fault whose UPnPError
// detail holds errorCode and errorDescription; those say what went wrong, the status does not.
[[noreturn]] void throw_soap_fault(const detail::Answer& answer, const std::string& url,
                                   const std::string& action) {
    const std::optional<SoapFault> fault = read_soap_fault(answer.body);
    // Without a readable fault the HTTP status is all there is to report.
    if (!fault)
        detail::throw_status(answer, url);
    // Code "714" with description "Illegal MIME-type" reads "714 Illegal MIME-type"; a missing
    // code leaves no leading space. The numeric code also goes into the Error, so that callers
    // such as refused_for_metadata can tell refusals apart without parsing the message.
    std::string said = fault->code_text;
    if (!fault->description.empty())
        said += (said.empty() ? "" : " ") + fault->description;
    throw Error(url + " refused " + action + ": " + said, fault->code, fault->description, action);
}

} // namespace

// Repairs the body the way soap_request repairs a good answer, so that one bad byte in a
// description does not hide the error code. Gives nullopt when the body is not XML or when both
// values are blank; one of the two is enough for a fault.
std::optional<SoapFault> read_soap_fault(std::string_view body) {
    std::vector<std::string> values;
    try {
        std::string text = is_clean_xml_bytes(body) ? std::string(body) : repair_xml_bytes(body);
        neutralise_forbidden_references(text);
        values =
            xml_response_values(text, {"errorCode", "errorDescription"}, MAX_ELEMENT_TEXT_BYTES);
    } catch (const Error&) {
        // A fault body that is not XML says nothing more than the status line.
    }
    if (values.empty() || (trim_space(values[0]).empty() && trim_space(values[1]).empty()))
        return std::nullopt;
    SoapFault fault;
    fault.code_text = device_text(trim_space(values[0]), MAX_VALUE_BYTES);
    fault.description = dialog_text(trim_space(values[1]));
    const auto code = read_integer(fault.code_text);
    // A code outside 1 to 99999, or one that is no number, becomes 0, which also keeps the cast to
    // int in range. The text as sent stays in code_text, so the message can still show it.
    fault.code = code && *code > 0 && *code <= 99999 ? static_cast<int>(*code) : 0;
    return fault;
}

// Writes the arguments in the order Arguments yields them. Argument values are escaped, while
// service, action and argument names go in unchanged and so must already be valid in XML.
std::string soap_body(const std::string& service, const std::string& action,
                      const Arguments& arguments) {
    std::string body;
    body.reserve(400);
    body += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    body += "<s:Envelope xmlns:s=\"";
    body += SOAP_ENVELOPE_NS;
    body += "\"\n";
    body += "            s:encodingStyle=\"";
    body += SOAP_ENCODING_STYLE;
    body += "\">\n";
    body += "  <s:Body>\n";
    body += "    <u:" + action + " xmlns:u=\"" + service + "\">\n";
    body += "      ";
    for (const auto& [name, value] : arguments)
        body += "<" + name + ">" + xml_escape(value) + "</" + name + ">";
    body += "\n";
    body += "    </u:" + action + ">\n";
    body += "  </s:Body>\n";
    body += "</s:Envelope>\n";
    return body;
}

std::string soap_request(const std::string& url, const std::string& service,
                         const std::string& action, const Arguments& arguments, double timeout) {
    RequestLimits limits = SOAP_LIMITS;
    limits.idle_timeout = timeout;
    // The whole exchange must be allowed at least as long as one wait, or a long timeout would be
    // cut short by the default total.
    limits.total_timeout = std::max(limits.total_timeout, timeout);
    return soap_request(url, service, action, arguments, limits);
}

std::string soap_request(const std::string& url, const std::string& service,
                         const std::string& action, const Arguments& arguments,
                         const RequestLimits& limits) {
    return soap_request(url, service, action, arguments, limits, nullptr);
}

std::string soap_request(const std::string& url, const std::string& service,
                         const std::string& action, const Arguments& arguments,
                         const RequestLimits& limits, XmlFeed* feed) {
    const std::string body = soap_body(service, action, arguments);
    // The service alone decides under which area the exchange is logged.
    const LogArea area = service == CONTENT_SERVICE ? LogArea::Browse : LogArea::Renderer;
    detail::Answer answer = detail::perform(url, limits, &body,
                                            {"Content-Type: text/xml; charset=\"utf-8\"",
                                             "SOAPAction: \"" + service + "#" + action + "\""},
                                            area, action, feed);
    // Checked before the success test, so that a redirect is reported as such and not read as a
    // SOAP fault.
    if (answer.status >= 300 && answer.status <= 399)
        throw Error("The device at " + url + " redirected " + action + " to " +
                    (answer.redirect.empty() ? std::string("another address")
                                             : dialog_text(answer.redirect)) +
                    "; Tovalis does not send an action on to another address");
    if (!detail::success(answer))
        throw_soap_fault(answer, url, action);
    // One byte that is not UTF-8, or one control character, in one title must not cost the
    // whole folder: they become U+FFFD here, and so do references to characters XML forbids.
    const bool fed = feed && !feed->empty();
    // With a feed in use, the part still pending there is what gets scanned; otherwise it is the
    // whole body.
    const std::string_view received = fed ? feed->pending() : std::string_view(answer.body);
    const XmlByteScan scan = scan_xml_bytes(received);
    if (!scan.clean) {
        log_line(area, LogLevel::Warning, [&] {
            return "The answer of " + url + " to " + action +
                   " holds bytes that are not UTF-8 or control characters; they read as U+FFFD";
        });
        // The received view may point into the feed, so the repaired copy is made before the feed
        // is told to discard its text. If the feed cannot discard, the repaired text cannot
        // replace it and the request fails.
        std::string repaired = repair_xml_bytes(received);
        if (fed && !feed->discard())
            throw Error("The answer of " + url + " to " + action + " is not valid UTF-8");
        answer.body = std::move(repaired);
    } else if (fed) {
        if (!scan.plain)
            feed->neutralise_forbidden_references();
        feed->plain_text = scan.plain;
        // The answer stays in the feed, so an empty string here means success and the caller reads
        // on from the feed.
        return {};
    }
    if (!scan.plain)
        neutralise_forbidden_references(answer.body);
    return std::move(answer.body);
}

} // namespace upnp
