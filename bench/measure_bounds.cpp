// Measures, one case per process, how long a hostile device can hold a call and how much memory
// it costs: the time and peak resident memory of the call, and how it ended. Run every case:
//   for c in $(build/dev/bench/measure_bounds --list); do
//     tests/lab/netns-run build/dev/bench/measure_bounds $c; done
// The discovery cases need the private namespace of tests/lab/netns-run; the others use loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "big_folder.h"
#include "fake_devices.h"
#include "images/images.h"
#include "upnp/content_directory.h"
#include "upnp/discovery.h"
#include "upnp/protocol.h"
#include "upnp/renderer_control.h"

namespace {

using namespace std::chrono_literals;
// The LOCATION addresses in silent_discovery repeat this text, so both must change together.
const char* LAB = "10.213.0.1";

// Linux reports ru_maxrss in KiB, hence the single division. It is a high-water mark that never
// falls, which is why each case needs a fresh process.
double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs the call once and prints one row. A standard exception is a result here, not a failure of
// the program: its text becomes the outcome, so time and memory are still reported.
void measure(const char* name, const std::function<std::string()>& call) {
    // What the set-up already used, such as a large document, is in this figure. A call that stays
    // below that earlier peak shows no growth at all.
    const double before = peak_mb();
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    try {
        outcome = "ok: " + call();
    } catch (const std::exception& e) {
        outcome = std::string("error: ") + e.what();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-22s %7.2f s  peak RSS %7.1f MB (%.1f MB before)  %s\n", name, seconds, peak_mb(),
                before, outcome.substr(0, 160).c_str());
}

// Accepts connections in the kernel's backlog and never reads or answers them.
int silent_listener(const char* address, int& port) {
    // The caller owns the returned descriptor and has to keep it open for as long as connections
    // should hang.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4096);
    // The port was left at zero, so the kernel picked a free one at bind; getsockname reads it
    // back for the caller to put into its URLs.
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return fd;
}

std::string found(const upnp::DiscoveryResult& r) {
    return std::to_string(r.servers.size()) + " servers, " + std::to_string(r.renderers.size()) +
           " renderers";
}

// Discovers among silent_count answers that lead to the silent listener and one that leads to a
// working server. The returned counts show whether the working server is still found; one_sender
// decides if the normal limit per sender applies.
std::string silent_discovery(int silent_count, bool one_sender) {
    int port = 0;
    const int fd = silent_listener(LAB, port);
    fake::FakeMediaServer valid("Valid Server", LAB);
    std::vector<fake::SsdpResponder::Answer> answers;
    // Each answer gets its own path and uuid, so they count as different devices although a single
    // socket stands behind them: number 7 is /d7.xml with uuid:s7.
    for (int i = 0; i < silent_count; ++i)
        answers.push_back(
            {"http://10.213.0.1:" + std::to_string(port) + "/d" + std::to_string(i) + ".xml",
             "upnp:rootdevice", "uuid:s" + std::to_string(i), ""});
    fake::SsdpResponder responder(LAB, answers);
    // The valid server answers from a host of its own (in the same namespace).
    const bool second_host = fake::add_lab_address("10.213.0.2");
    fake::SsdpResponder other_host(LAB, {{valid.location(), "upnp:rootdevice", "uuid:valid", ""}},
                                   second_host ? "10.213.0.2" : "");
    upnp::DiscoveryLimits limits;
    // In the namespace every answer comes from one address; lifting the per-sender bound shows
    // what many silent hosts would do.
    if (!one_sender)
        limits.max_locations_per_sender = 1'000'000;
    // The listener must outlive this call: closed earlier, it would have connections refused at
    // once instead of left waiting.
    const auto result = upnp::discover_upnp_devices(limits);
    ::close(fd);
    return found(result);
}

// Builds a root media server with the given numbers of services and embedded devices, so that a
// case can grow one list while the other stays empty.
std::string description_document(int services, int devices) {
    std::string xml = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>"
                      "urn:schemas-upnp-org:device:MediaServer:1</deviceType><serviceList>";
    // The index goes into both the type and the control URL, so no two services are equal.
    for (int i = 0; i < services; ++i)
        xml += "<service><serviceType>urn:x:service:S" + std::to_string(i) +
               ":1</serviceType><controlURL>/c" + std::to_string(i) + "</controlURL></service>";
    xml += "</serviceList><deviceList>";
    for (int i = 0; i < devices; ++i)
        xml += "<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</"
               "deviceType><friendlyName>d" +
               std::to_string(i) + "</friendlyName></device>";
    return xml + "</deviceList></device></root>";
}

// A server that claims four billion children and answers every page with the same `per_page`.
void browse_liar(int per_page) {
    fake::FakeMediaServer s;
    // The answer starts out consistent, with per_page as both its returned and its total count;
    // only the total is falsified below.
    std::string answer = bench_support::browse_answer(
        fake::didl_lite(bench_support::big_folder(per_page)), per_page);
    // This has to match the text written by browse_answer exactly, otherwise find returns npos and
    // replace throws. The listing inside is escaped, so the first match is the envelope's own
    // element. The new total still fits an unsigned 32-bit number but not a signed one.
    const std::string total = "<TotalMatches>" + std::to_string(per_page) + "</TotalMatches>";
    answer.replace(answer.find(total), total.size(), "<TotalMatches>4000000000</TotalMatches>");
    s.set_folder_raw_answer("all", answer);
    // Printed ahead of the row so that its peak memory can be compared with the size of one
    // answer.
    std::printf("(%d entries, %.1f MB per answer)\n", per_page,
                static_cast<double>(answer.size()) / 1e6);
    measure("browse TotalMatches 4e9",
            [&] { return std::to_string(upnp::browse(s.content_url(), "all").size()); });
}

// The keys are the command-line names, and the map makes --list print them in alphabetical order.
// Fakes and documents are created inside the functions, so a run pays only for the case it was
// asked for.
const std::map<std::string, std::function<void()>> CASES = {
    {"endless-get",
     [] {
         fake::FakeRenderer r;
         r.set_fault("/art.jpg", {fake::Fault::Endless});
         r.serve("/art.jpg", "image/jpeg", "xx");
         measure("endless http_get",
                 [&] { return std::to_string(upnp::http_get(r.base_url() + "/art.jpg").size()); });
     }},
    {"endless-soap",
     [] {
         fake::FakeRenderer r;
         // For SOAP calls the key is the action name, where the http_get cases use the path.
         r.set_fault("GetPositionInfo", {fake::Fault::Endless});
         measure("endless soap_request", [&] {
             return upnp::soap_request(r.control_url(upnp::AVT_SERVICE), upnp::AVT_SERVICE,
                                       "GetPositionInfo", {{"InstanceID", "0"}})
                 .substr(0, 10);
         });
     }},
    {"endless-browse",
     [] {
         fake::FakeMediaServer s;
         s.set_folder("0", {});
         s.set_fault("Browse", {fake::Fault::Endless});
         measure("endless browse",
                 [&] { return std::to_string(upnp::browse(s.content_url(), "0").size()); });
     }},
    {"gigabyte-get",
     [] {
         fake::FakeRenderer r;
         // The size is 1,073,741,824 bytes; the cast makes the shift happen in size_t. The values
         // before it only fill the fields in between.
         r.set_fault("/big.jpg", {fake::Fault::Oversize, {}, -1, 0, std::size_t{1} << 30});
         r.serve("/big.jpg", "image/jpeg", "xx");
         measure("1 GB body http_get",
                 [&] { return std::to_string(upnp::http_get(r.base_url() + "/big.jpg").size()); });
     }},
    {"drip-get",
     [] {
         fake::FakeRenderer r;
         r.set_fault("/art.jpg", {fake::Fault::Drip, 3s});
         r.serve("/art.jpg", "image/jpeg", std::string(100, 'x'));
         measure("drip 3 s http_get",
                 [&] { return std::to_string(upnp::http_get(r.base_url() + "/art.jpg").size()); });
     }},
    {"drip-soap",
     [] {
         fake::FakeRenderer r;
         r.set_fault("Play", {fake::Fault::Drip, 3s});
         // The device is put together by hand, so no discovery or description fetch precedes the
         // timed Play.
         upnp::UPnPDevice d{upnp::MEDIA_RENDERER_TYPE,
                            "R",
                            "",
                            "",
                            r.location(),
                            {{upnp::AVT_SERVICE, r.control_url(upnp::AVT_SERVICE)}}};
         measure("drip 3 s Play", [&] {
             upnp::renderer_play(d);
             return std::string("played");
         });
     }},
    {"browse-4e9", [] { browse_liar(60'000); }},
    {"browse-4e9-100k", [] { browse_liar(100'000); }},
    {"discovery-20-silent",
     [] { measure("20 silent LOCATIONs", [] { return silent_discovery(20, false); }); }},
    {"discovery-10000-silent",
     [] { measure("10000 silent LOCATIONs", [] { return silent_discovery(10'000, false); }); }},
    {"discovery-one-sender",
     [] { measure("10000 silent, 1 sender", [] { return silent_discovery(10'000, true); }); }},
    {"discovery-drip",
     [] {
         fake::FakeMediaServer dripping("Dripping", LAB);
         dripping.set_fault("/description.xml", {fake::Fault::Drip, 1s});
         fake::FakeMediaServer valid("Valid", LAB);
         // One responder announces both servers, so a result of one server means that one of the
         // two was left out.
         fake::SsdpResponder responder(LAB, {{dripping.location(), "upnp:rootdevice", "uuid:d", ""},
                                             {valid.location(), "upnp:rootdevice", "uuid:v", ""}});
         measure("dripping LOCATION", [] { return found(upnp::discover_upnp_devices()); });
     }},
    {"description-1m-services",
     [] {
         const std::string doc = description_document(1'000'000, 0);
         std::printf("(document of %.1f MB)\n", static_cast<double>(doc.size()) / 1e6);
         // Parsing alone is timed first, on a document already in memory; the second row adds the
         // HTTP transfer.
         measure("1,000,000 services", [&] {
             return std::to_string(upnp::parse_device_description_document("http://h/d.xml", doc)[0]
                                       .services.size()) +
                    " services";
         });
         fake::FakeMediaServer s;
         s.set_description(doc);
         // This row runs in the same process, so its starting figure includes the peak of the
         // parse above. Only memory beyond that peak shows up.
         measure("  ...fetched", [&] {
             return std::to_string(upnp::parse_device_description(s.location()).size()) +
                    " devices";
         });
     }},
    {"description-200k-devices",
     [] {
         // The root comes on top of the embedded devices, so a complete list would have 200,001
         // entries.
         const std::string doc = description_document(0, 200'000);
         std::printf("(document of %.1f MB)\n", static_cast<double>(doc.size()) / 1e6);
         measure("200,000 devices", [&] {
             return std::to_string(
                        upnp::parse_device_description_document("http://h/d.xml", doc).size()) +
                    " devices";
         });
     }},
    {"art-50mb",
     [] {
         fake::FakeRenderer r;
         // The body is 52,428,800 bytes and is built before the measurement, so it is already part
         // of the starting memory.
         r.serve("/art.jpg", "image/jpeg", std::string(50u << 20, 'x'));
         measure("50 MB album art",
                 [&] { return std::to_string(upnp::http_get(r.base_url() + "/art.jpg").size()); });
     }},
    {"gif-43-bytes",
     [] {
         // Only this case decodes an image, so the library is set up here and not in main, ahead
         // of the timing.
         images::initialise();
         const unsigned char gif[] = {'G',  'I',  'F',  '8',  '9', 'a', 1,   0,    1,    0, 0x80, 0,
                                      0,    0,    0,    0,    255, 255, 255, 0x2C, 0,    0, 0,    0,
                                      0xFF, 0xFF, 0xFA, 0x02, 0,   2,   2,   0x44, 0x01, 0, 0x3B};
         // The length is passed explicitly because the data contains zero bytes, at which a plain
         // C string would end.
         const std::string bytes(reinterpret_cast<const char*>(gif), sizeof gif);
         measure("tiny GIF 65535x762", [&] {
             const auto image = images::square_cover_image(images::decode_image(bytes, 160), 160);
             return std::to_string(image.width());
         });
     }},
    {"soap-fault",
     [] {
         fake::FakeRenderer r;
         fake::FaultSpec spec{fake::Fault::Status500};
         spec.error_code = 701;
         spec.error_description = "Transition not available";
         r.set_fault("Play", spec);
         upnp::UPnPDevice d{upnp::MEDIA_RENDERER_TYPE,
                            "R",
                            "",
                            "",
                            r.location(),
                            {{upnp::AVT_SERVICE, r.control_url(upnp::AVT_SERVICE)}}};
         // The inner catch turns the expected upnp::Error into a normal result, so the row reads
         // "ok:" followed by the code and description taken from the answer. Any other standard
         // exception still reaches measure and reads "error:".
         measure("SOAP fault 701", [&] {
             try {
                 upnp::renderer_play(d);
             } catch (const upnp::Error& e) {
                 return "code " + std::to_string(e.upnp_code()) + " '" + e.upnp_description() +
                        "': " + e.what();
             }
             return std::string("no fault");
         });
     }},
};

} // namespace

// Exit status 2 means a wrong command line. A measured call that throws still ends in status 0,
// because measure has already put the exception into its row.
int main(int argc, char** argv) {
    upnp::initialise_network();
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& [name, run] : CASES)
            std::printf("%s\n", name.c_str());
        return 0;
    }
    // Checking the name here keeps the at() below from throwing.
    if (argc != 2 || !CASES.count(argv[1])) {
        std::fprintf(stderr, "usage: measure_bounds CASE | --list\n");
        return 2;
    }
    CASES.at(argv[1])();
    return 0;
}
