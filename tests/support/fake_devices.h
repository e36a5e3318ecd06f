#pragma once

// Fake UPnP devices for tests: an HTTP server on a test's own thread that serves a description
// document, answers SOAP actions from a script, records every request exactly as received and
// injects faults on demand. Nothing here is reachable from outside 127.0.0.1 unless a test binds
// it to an address inside a private network namespace.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fake {

struct RecordedRequest {
    std::string method;
    std::string path;                                         // path and query as received
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order, names as sent
    std::string body;                                         // bytes as received
    // The TCP connection it came on: 1 for the device's first accepted connection, then 2, ...
    // Requests with the same number shared a connection.
    std::uint64_t connection = 0;
    std::string header(const std::string& name) const; // case-insensitive; "" if absent
    // For a SOAP request: the action name from the SOAPAction header ("" otherwise).
    std::string soap_action() const;
    // For a SOAP request: text of the argument element with that name ("" when absent).
    std::string argument(const std::string& name) const;
    // For a SOAP request: the service type from the SOAPAction header ("" otherwise).
    std::string soap_service() const;
};

// Text escaped for XML element content and attribute values.
std::string xml_escape(const std::string& text);

enum class Fault {
    None,
    Delay,       // answer normally after `delay`
    Silence,     // accept, read the request, never answer (until the device stops)
    Status500,   // HTTP 500 "Internal Server Error" with a SOAP fault body
    Truncated,   // announce a Content-Length, send half the body, close
    InvalidUtf8, // HTTP 200 with a body holding bytes that are not UTF-8
    Malformed,   // HTTP 200 with a body that is not well-formed XML
    Endless,     // HTTP 200, chunked, a body that never ends, sent as fast as it is read
    Drip,       // the normal answer, announced whole, one body byte (or `size` bytes) every `delay`
    Oversize,   // HTTP 200 announcing and sending `size` bytes of filler as fast as they are read
    Chunked,    // the normal answer, chunked without a Content-Length, in pieces of `size` bytes
    CloseAfter, // the normal answer, then the connection closes unannounced (keep-alive ran out)
    CloseAnnounced, // the normal answer with "Connection: close", then the connection closes
    Hangup,         // read the request, close the connection without a byte of answer
};

struct FaultSpec {
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    int remaining = -1;   // how many matching requests get the fault; -1 for all
    int skip = 0;         // matching requests answered normally before the fault starts
    std::size_t size = 0; // body size of Oversize; bytes per step of Drip (1 when 0)
    // Status500's SOAP fault carries a UPnPError with this errorCode and errorDescription;
    // with error_code 0 (the default) it is a bare SOAP fault, without UPnPError detail.
    int error_code = 0;
    std::string error_description{};
};

// Base: one HTTP server on bind_address, a port chosen by the system.
class FakeDevice {
  public:
    explicit FakeDevice(std::string device_type, std::string friendly_name,
                        std::string bind_address = "127.0.0.1");
    virtual ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    int port() const;
    std::string base_url() const; // "http://127.0.0.1:PORT"
    std::string location() const; // URL of the description document
    std::string control_url(const std::string& service_type) const;
    std::string udn() const; // "uuid:...", unique per device in this process
    // Takes over another device's UDN: the same device come back on another port.
    void set_udn(std::string udn);

    // Replaces the generated description document with one given verbatim.
    void set_description(std::string xml);
    // Services listed in the generated description: service type -> control path.
    void add_service(const std::string& service_type, const std::string& control_path);
    // Any other GET path: serve fixed bytes (album art, for example).
    void serve(const std::string& path, std::string content_type, std::string bytes);
    // A GET of path answers 302 Found with this Location.
    void redirect(const std::string& path, std::string location);

    // Fault injection keyed by SOAP action name ("Browse", "Play", ...) or by GET path.
    void set_fault(const std::string& action_or_path, FaultSpec spec);
    void clear_faults();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> soap_requests(const std::string& action = "") const;
    void clear_requests();

    // Blocks until `count` requests matching action (or any, when empty) are recorded.
    bool wait_for_requests(std::size_t count, const std::string& action = "",
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  protected:
    // Answers a SOAP action; returns the HTTP status and body. Subclasses script this.
    virtual std::pair<int, std::string> handle_action(const RecordedRequest& request) = 0;
    static std::string
    soap_response(const std::string& service, const std::string& action,
                  const std::vector<std::pair<std::string, std::string>>& values);
    // Body of a UPnP error answer (sent with HTTP 500).
    static std::string soap_fault(int error_code, const std::string& description);
    // Stops serving and waits for every connection to end; idempotent. A subclass calls it
    // first thing in its destructor, because handlers may still be inside handle_action and
    // would otherwise reach a half-destroyed object.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A res of an object besides its main one (a cover, an icon, a transcoded copy).
struct FakeResource {
    std::string uri;
    std::string protocol_info;
    std::string duration;
};

// One object of the fake server's tree.
struct FakeObject {
    bool container = false;
    std::string id;
    std::string title;
    std::string artist;
    std::string creator;
    std::string album;
    std::string track_number;
    std::string disc_number;
    std::string resource;
    std::string duration;
    std::string protocol_info = "http-get:*:audio/mpeg:*";
    std::string album_art;
    std::string upnp_class; // default derived from container/item
    // upnp:artist elements with a role, after the plain one: (role, name).
    std::vector<std::pair<std::string, std::string>> role_artists{};
    // Other res elements, listed before and after the main one.
    std::vector<FakeResource> resources_before{};
    std::vector<FakeResource> resources_after{};
};

// DIDL-Lite text for a list of objects (container/item elements with the usual namespaces).
std::string didl_lite(const std::vector<FakeObject>& objects);
std::string didl_lite(const std::vector<FakeObject>& objects, const std::string& parent_id);

class FakeMediaServer : public FakeDevice {
  public:
    explicit FakeMediaServer(std::string friendly_name = "Fake Server",
                             std::string bind_address = "127.0.0.1");
    ~FakeMediaServer() override;
    std::string content_url() const;

    void set_folder(const std::string& object_id, std::vector<FakeObject> children);
    // Answer a Browse of object_id with this exact Result text (already unescaped DIDL).
    void set_folder_didl(const std::string& object_id, std::string didl);
    // Answer a Browse of object_id with this exact whole SOAP body.
    void set_folder_raw_answer(const std::string& object_id, std::string soap);
    // Cap the number of children per answer (0 = no cap), reporting NumberReturned and the
    // full TotalMatches, honouring StartingIndex, like servers that page their answers.
    void set_page_limit(std::size_t limit);
    // Report this TotalMatches instead of the true count (-1 = true count; -2 = omit it).
    void set_reported_total(long long total);
    // GetSearchCapabilities answers SearchCaps with this text ("" until set: no search).
    void set_search_capabilities(std::string caps);
    // Every Search, whatever its criteria, finds these objects, paged like a Browse.
    void set_search_results(std::vector<FakeObject> found);

  protected:
    std::pair<int, std::string> handle_action(const RecordedRequest& request) override;

  private:
    // A page of children as a Browse or Search answer; mutex_ held.
    std::string page_answer(const std::string& service, const std::string& action,
                            const std::vector<FakeObject>& children, const std::string& parent_id,
                            const RecordedRequest& request) const;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<FakeObject>> folders_;
    std::map<std::string, std::string> didl_;
    std::map<std::string, std::string> raw_;
    std::size_t page_limit_ = 0;
    long long reported_total_ = -1;
    std::string search_caps_;
    std::vector<FakeObject> search_results_;
};

class FakeRenderer : public FakeDevice {
  public:
    explicit FakeRenderer(std::string friendly_name = "Fake Renderer",
                          std::string bind_address = "127.0.0.1", bool rendering_control = true);
    ~FakeRenderer() override;

    // Scripted state. Play sets "PLAYING", Pause "PAUSED_PLAYBACK", Stop "STOPPED",
    // SetAVTransportURI stores the URI and leaves the state alone, except that
    // NO_MEDIA_PRESENT becomes "STOPPED".
    void set_transport_state(const std::string& state);
    std::string transport_state() const;
    void set_position(const std::string& rel_time, const std::string& duration);
    void set_volume(int volume);
    int volume() const;
    // Answer GetVolume with this CurrentVolume text verbatim (for unreadable values).
    void set_volume_text(const std::string& text);
    std::string current_uri() const;
    // Mute of the Master channel: SetMute changes it, GetMute answers it as "0" or "1".
    void set_mute(bool mute);
    bool mute() const;
    // Answer GetMute with this CurrentMute text verbatim (for unreadable values).
    void set_mute_text(const std::string& text);
    // Omit an answer element, e.g. "AbsTime" or "CurrentTransportStatus".
    void omit_element(const std::string& name);

    // Lists ConnectionManager:1 in the description; GetProtocolInfo answers this Sink.
    void offer_connection_manager(const std::string& sink);
    // Serves the AVTransport service description listing these actions. SetNextAVTransportURI
    // is answered only when it is among them (else fault 401, as a renderer without it does).
    void set_transport_actions(const std::vector<std::string>& actions);
    // How SetAVTransportURI and SetNextAVTransportURI treat CurrentURIMetaData/NextURIMetaData.
    enum class Metadata {
        Any,      // take the URI with or without metadata
        Required, // fault `code` for empty metadata (a player that cannot parse "")
        Refused,  // fault `code` for any metadata (a TV that plays only without)
    };
    void set_metadata_rule(Metadata rule, int code = 402);
    // The CurrentURIMetaData last taken; GetPositionInfo answers it as TrackMetaData.
    std::string current_metadata() const;
    // A URI the renderer cannot fetch (its server went away): Play of it answers OK and the
    // state is PLAYING for one GetTransportInfo, then STOPPED, the time never past 0:00:00.
    void set_unfetchable(const std::string& uri);
    // The current track reaches its end: the next URI (SetNextAVTransportURI) becomes the
    // current one at 0:00:00, still PLAYING, as a gapless renderer moves on; without one, STOPPED.
    void end_track();
    // The renderer restarts: it forgets its track and reports STOPPED with no URI at 0:00:00.
    void forget();
    std::string next_uri() const;
    std::string next_metadata() const;

  protected:
    std::pair<int, std::string> handle_action(const RecordedRequest& request) override;

  private:
    mutable std::mutex mutex_;
    std::string state_ = "NO_MEDIA_PRESENT";
    std::string rel_time_ = "0:00:00";
    std::string duration_ = "0:00:00";
    std::string uri_;
    int volume_ = 30;
    std::string volume_text_;
    bool mute_ = false;
    std::string mute_text_;
    std::vector<std::string> omitted_;
    std::string metadata_;
    std::string next_uri_;
    std::string next_metadata_;
    bool has_next_ = false;
    std::vector<std::string> unfetchable_;
    int polls_before_stop_ = -1; // GetTransportInfo answers left before an unfetchable URI stops
    Metadata metadata_rule_ = Metadata::Any;
    int metadata_code_ = 402;
    std::string sink_;
};

// Adds an IPv4 address to the lab interface of the private namespace (10.213.0.0/24 on v0), so
// answers can come from more than one host. False when it cannot (outside a namespace).
bool add_lab_address(const std::string& address);

// Answers SSDP M-SEARCH datagrams on 239.255.255.250:1900, joined on bind_address (an address
// inside a private namespace). For each search it sends, per entry, one unicast answer with the
// given LOCATION and ST back to the searcher. It also records the datagrams it received.
class SsdpResponder {
  public:
    struct Answer {
        std::string location;
        std::string st = "upnp:rootdevice";
        std::string usn = "uuid:fake::upnp:rootdevice";
        std::string extra_headers; // raw "Name: value\r\n" lines added to the answer
    };
    // reply_from: when given, answers are sent from this local address instead, as another host
    // would send them (it must exist in the namespace: see add_lab_address).
    SsdpResponder(std::string bind_address, std::vector<Answer> answers,
                  std::string reply_from = "");
    ~SsdpResponder();
    std::vector<std::string> received() const; // raw datagrams
    bool wait_for_search(std::chrono::milliseconds timeout) const;
    bool wait_for_searches(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace fake
