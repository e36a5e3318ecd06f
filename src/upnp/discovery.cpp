#include "upnp/discovery.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "upnp/error.h"
#include "upnp/log.h"
#include "upnp/protocol.h"
#include "upnp/text.h"
#include "upnp/xml.h"

namespace upnp {

const std::string* UPnPDevice::service_url(std::string_view service_type) const {
    for (const auto& [type, url] : services)
        if (type == service_type)
            return &url;
    return nullptr;
}

const std::string* UPnPDevice::description_url(std::string_view service_type) const {
    for (const auto& [type, url] : descriptions)
        if (type == service_type)
            return url.empty() ? nullptr : &url;
    return nullptr;
}

namespace {

// The services of one device element: control URLs and, where known, SCPD URLs, by type in the
// order of first mention; a later entry of a type replaces the earlier one's URLs.
struct Services {
    ServiceMap controls;
    ServiceMap descriptions;
};

// The SCPD is fetched only to learn which optional actions a service has: one that cannot be
// fetched safely is left unknown, the service still usable.
std::string scpd_url(const Element& service, const std::string& location) {
    std::string scpd = child_text(service, "SCPDURL");
    if (scpd.empty() || bound_reference(scpd))
        return scpd;
    try {
        scpd = make_absolute(location, scpd);
    } catch (const Error&) {
        scpd.clear();
    }
    if (!device_url_allowed(scpd, location))
        scpd.clear();
    return scpd;
}

Services read_services(const std::vector<Element>& device_children, const std::string& location) {
    Services services;
    // Position of each service type in services.controls: a linear scan per entry would make a
    // description with a million services take minutes.
    std::unordered_map<std::string, std::size_t> position;
    for (const Element& child : device_children) {
        if (local_name(child.tag()) != "serviceList")
            continue;
        for (const Element& service : child.children()) {
            std::string type = child_text(service, "serviceType");
            std::string control = child_text(service, "controlURL");
            if (type.empty() || control.empty() || bound_reference(type) ||
                bound_reference(control))
                continue;
            std::string url = make_absolute(location, control);
            if (!device_url_allowed(url, location)) {
                log_line(LogArea::Discovery, LogLevel::Warning, [&] {
                    return "The description at " + location +
                           " names a control URL on this machine (" + url + ") for " + type +
                           "; that service was left out";
                });
                continue;
            }
            std::string scpd = scpd_url(service, location);
            const auto [at, added] = position.try_emplace(type, services.controls.size());
            if (added) {
                services.controls.emplace_back(type, std::move(url));
                services.descriptions.emplace_back(std::move(type), std::move(scpd));
            } else {
                services.controls[at->second].second = std::move(url);
                services.descriptions[at->second].second = std::move(scpd);
            }
        }
    }
    return services;
}

// The device and its embedded devices, in pre-order.
std::vector<UPnPDevice> parse_device(const Element& device, const std::string& location,
                                     int depth) {
    if (depth > MAX_DEVICE_NESTING)
        throw Error("The device description at " + location + " nests devices more than " +
                    std::to_string(MAX_DEVICE_NESTING) + " levels deep");
    const auto children = device.children();
    Services services = read_services(children, location);
    UPnPDevice record;
    record.services = std::move(services.controls);
    record.descriptions = std::move(services.descriptions);
    record.device_type = device_text(child_text(device, "deviceType"), MAX_VALUE_BYTES);
    record.friendly_name = device_text(child_text(device, "friendlyName"), MAX_NAME_BYTES);
    record.manufacturer = device_text(child_text(device, "manufacturer"), MAX_NAME_BYTES);
    record.model_name = device_text(child_text(device, "modelName"), MAX_NAME_BYTES);
    record.udn = trim_space(child_text(device, "UDN"));
    if (bound_reference(record.udn) || record.udn.size() > MAX_VALUE_BYTES)
        record.udn.clear();
    record.location = location;
    std::vector<UPnPDevice> devices;
    devices.push_back(std::move(record));
    for (const Element& child : children) {
        if (local_name(child.tag()) != "deviceList")
            continue;
        for (const Element& embedded : child.children()) {
            if (local_name(embedded.tag()) != "device")
                continue;
            std::vector<UPnPDevice> nested = parse_device(embedded, location, depth + 1);
            std::move(nested.begin(), nested.end(), std::back_inserter(devices));
        }
    }
    return devices;
}

} // namespace

namespace {

// True when the document is in a character set other than UTF-8: a byte-order mark of UTF-16,
// or an XML declaration that names another encoding.
bool declares_other_encoding(std::string_view document) {
    if (document.starts_with("\xFE\xFF") || document.starts_with("\xFF\xFE"))
        return true;
    if (document.starts_with("\xEF\xBB\xBF"))
        document.remove_prefix(3);
    if (!document.starts_with("<?xml"))
        return false;
    const std::string_view declaration = document.substr(0, document.find("?>"));
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return false;
    const auto quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos)
        return false;
    const auto end = declaration.find(declaration[quote], quote + 1);
    std::string name(
        declaration.substr(quote + 1, end == std::string_view::npos ? 0 : end - quote - 1));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name != "utf-8" && name != "utf8";
}

} // namespace

std::vector<UPnPDevice> parse_device_description_document(const std::string& location,
                                                          std::string_view document) {
    // One stray byte or control character in a name costs that name a U+FFFD, not the device.
    std::string text = declares_other_encoding(document) || is_clean_xml_bytes(document)
                           ? std::string(document)
                           : repair_xml_bytes(document);
    neutralise_forbidden_references(text);
    std::optional<XmlDocument> parsed;
    try {
        parsed = XmlDocument::parse(text, nullptr);
    } catch (const Error& e) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The description at " + location + " could not be read: " + e.what();
        });
        return {}; // a description that cannot be read contributes no devices
    }
    // Nodes are stored in document order, so the first "device" node is the first element.
    const auto& nodes = parsed->nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (local_name(nodes[i].tag) == "device") {
            return parse_device(Element(&*parsed, static_cast<std::int32_t>(i)), location, 1);
        }
    }
    return {};
}

namespace {

std::vector<UPnPDevice> read_description(const std::string& location, const RequestLimits& limits) {
    std::string document;
    try {
        document = http_get(location, limits);
    } catch (const Error& e) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The description at " + location + " could not be fetched: " + e.what();
        });
        return {};
    }
    return parse_device_description_document(location, document);
}

// The host and port of a URL, as written; what decides whether a fetch will be answered.
std::string_view authority_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    return url.substr(0, url.find_first_of("/?#"));
}

// Fetch order: the first location of every host and port before the second of any, then, among
// those, each sender's first before its second, then order of arrival. A device whose locations
// never serve, or a sender that floods made-up ones, thus cannot keep the other devices waiting
// behind it for the whole fetch window. The results are still read in order of arrival.
std::vector<std::size_t> fetch_order(const std::vector<SSDPResponse>& responses) {
    std::unordered_map<std::string_view, std::size_t> per_authority;
    std::unordered_map<std::string_view, std::size_t> per_sender;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> keyed;
    keyed.reserve(responses.size());
    for (std::size_t i = 0; i < responses.size(); ++i)
        keyed.emplace_back(per_authority[authority_of(responses[i].location)]++,
                           per_sender[responses[i].remote_ip]++, i);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const auto& key : keyed)
        order.push_back(std::get<2>(key));
    return order;
}

struct Fetched {
    std::vector<UPnPDevice> devices;
    std::exception_ptr failure; // an error reading a parsed description ends the run, in order
};

// An answer from elsewhere on the LAN must not make Tovalis fetch from this machine: a
// description on loopback must come from loopback, one on this machine from here.
bool names_this_machine_from_elsewhere(const SSDPResponse& response) {
    const std::string sender = "http://" + response.remote_ip + "/";
    return !response.remote_ip.empty() &&
           ((points_at_loopback(response.location) && !points_at_loopback(sender)) ||
            (points_at_this_machine(response.location) && !points_at_this_machine(sender)));
}

// One answer's description, fetched within the `left` seconds of the fetch window.
Fetched fetch_description(const SSDPResponse& response, const DiscoveryLimits& limits,
                          double left) {
    Fetched fetched;
    if (left <= 0.001) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The description at " + response.location +
                   " was not fetched: the fetch window had ended";
        });
        return fetched;
    }
    RequestLimits bounded = limits.description;
    bounded.total_timeout = std::min(bounded.total_timeout, left);
    bounded.idle_timeout = std::min(bounded.idle_timeout, left);
    if (names_this_machine_from_elsewhere(response)) {
        log_line(LogArea::Discovery, LogLevel::Warning, [&] {
            return "The SSDP answer from " + response.remote_ip +
                   " names a description on this machine (" + response.location +
                   "); it was not fetched";
        });
        return fetched;
    }
    try {
        fetched.devices = read_description(response.location, bounded);
    } catch (...) {
        fetched.failure = std::current_exception();
    }
    return fetched;
}

// Runs work on `count` threads, the calling one among them, and joins them.
template <typename Work> void run_on_threads(std::size_t count, const Work& work) {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads only make the run slower; the calling thread still works
        }
    }
    work();
    for (auto& t : threads)
        t.join();
}

// All descriptions, fetched by a few threads at once; each fetch is cut at the window's end, so
// every thread has ended, and been joined, by then.
std::vector<Fetched> fetch_descriptions(const std::vector<SSDPResponse>& responses,
                                        const DiscoveryLimits& limits) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(limits.fetch_window));
    std::vector<Fetched> fetched(responses.size());
    const std::vector<std::size_t> order = fetch_order(responses);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t n = next++; n < order.size(); n = next++) {
            const double left = std::chrono::duration<double>(deadline - clock::now()).count();
            fetched[order[n]] = fetch_description(responses[order[n]], limits, left);
        }
    };
    run_on_threads(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, limits.fetches_at_once)),
                              responses.size()),
        work);
    return fetched;
}

} // namespace

std::vector<UPnPDevice> parse_device_description(const std::string& location) {
    return read_description(location, DESCRIPTION_LIMITS);
}

std::optional<UPnPDevice> relocate_device(const UPnPDevice& device,
                                          const std::vector<std::string>& interfaces,
                                          const DiscoveryLimits& limits) {
    const std::string& udn = device.udn;
    // The UDN comes from a device and goes into a header line of the search: only a token of
    // visible ASCII may.
    const bool searchable =
        udn.starts_with("uuid:") && udn.size() > 5 &&
        std::all_of(udn.begin(), udn.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (!searchable)
        return std::nullopt;
    DiscoveryLimits targeted = limits;
    targeted.search_target = udn;
    const SSDPDiscovery found = discover_ssdp_on(interfaces, targeted);
    for (const SSDPResponse& response : found.responses) {
        // Devices that ignore the ST answer anyway, as for ssdp:all: only the UDN's own count.
        const bool names_udn =
            response.st == udn || response.usn == udn || response.usn.starts_with(udn + "::");
        if (!names_udn)
            continue;
        if (names_this_machine_from_elsewhere(response))
            continue;
        for (UPnPDevice& record : read_description(response.location, limits.description))
            if (record.udn == udn)
                return std::move(record);
    }
    return std::nullopt;
}

std::optional<UPnPDevice> relocate_device(const UPnPDevice& device) {
    return relocate_device(device, get_local_ipv4_addresses());
}

DiscoveryResult classify_devices(const SSDPDiscovery& found, const DiscoveryLimits& limits) {
    DiscoveryResult result;
    result.interfaces = found.interfaces;
    using Key = std::pair<std::string, std::string>;
    std::map<Key, std::size_t> server_at, renderer_at;
    auto put = [](std::vector<UPnPDevice>& list, std::map<Key, std::size_t>& at,
                  UPnPDevice device) {
        const auto [slot, added] =
            at.try_emplace(Key(device.friendly_name, device.location), list.size());
        if (added)
            list.push_back(std::move(device));
        else
            list[slot->second] = std::move(device);
    };
    std::vector<Fetched> fetched = fetch_descriptions(found.responses, limits);
    for (auto& description : fetched) {
        if (description.failure)
            std::rethrow_exception(description.failure);
        for (auto& device : description.devices) {
            if (device.device_type == MEDIA_SERVER_TYPE && device.has_service(CONTENT_SERVICE))
                put(result.servers, server_at, std::move(device));
            else if (device.device_type == MEDIA_RENDERER_TYPE && device.has_service(AVT_SERVICE) &&
                     device.has_service(RC_SERVICE))
                put(result.renderers, renderer_at, std::move(device));
            else
                log_line(LogArea::Discovery, LogLevel::Debug, [&] {
                    return "The device '" + device.friendly_name + "' (" + device.device_type +
                           ") at " + device.location +
                           " is no media server or renderer Tovalis can use; skipped";
                });
        }
    }
    return result;
}

DiscoveryResult discover_upnp_devices() {
    return discover_upnp_devices(DiscoveryLimits{});
}

DiscoveryResult discover_upnp_devices(const DiscoveryLimits& limits) {
    return classify_devices(discover_ssdp_on(get_local_ipv4_addresses(), limits), limits);
}

} // namespace upnp
