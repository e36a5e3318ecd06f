#pragma once

// The floors browse is measured against: what no reader of a Browse answer can avoid. A plain
// libcurl POST of the same request whose answer lands in a buffer reserved up front, and one
// bare Expat pass (no handlers) over a text, fed either whole or in 64 KiB pieces, whichever
// is faster here.

#include <curl/curl.h>
#include <expat.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace bench_support {

inline std::string plain_fetch(const std::string& url, const std::string& request_body,
                               const std::string& soap_action, std::size_t expected_size) {
    CURL* curl = curl_easy_init();
    std::string answer;
    answer.reserve(expected_size);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=\"utf-8\"");
    headers = curl_slist_append(headers, ("SOAPAction: \"" + soap_action + "\"").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request_body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        });
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        throw std::runtime_error(std::string("plain fetch failed: ") + curl_easy_strerror(code));
    return answer;
}

// One bare namespace-aware pass, as every reader of these texts makes; chunk 0 feeds it whole.
inline void bare_expat_pass(const std::string& text, std::size_t chunk) {
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '}');
    if (chunk == 0)
        chunk = text.size();
    bool ok = true;
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(chunk, text.size() - offset);
        ok = XML_Parse(parser, text.data() + offset, static_cast<int>(n),
                       offset + n == text.size()) == XML_STATUS_OK;
        offset += n;
    } while (ok && offset < text.size());
    XML_ParserFree(parser);
    if (!ok)
        throw std::runtime_error("bench document is not well-formed");
}

} // namespace bench_support
