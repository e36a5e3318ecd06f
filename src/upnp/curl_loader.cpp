// The libcurl calls this program makes, reached through libcurl opened on the first request.
// libcurl brings about twenty-five libraries with it (OpenSSL, GnuTLS, Kerberos, LDAP, SSH,
// RTMP, ...): loading them at start-up costs a window that has not asked anything of the
// network yet a noticeable part of its start. Everything else calls libcurl by its own names and
// keeps its header's type checks; only these definitions know that the library comes later.

#include "upnp/curl_loader.h"

#include "upnp/error.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>

namespace upnp {

namespace {

struct CurlFunctions {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_perform) easy_perform;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
};

struct Loaded {
    CurlFunctions functions{};
    std::string failure; // empty once every function is there
};

// Looks up libcurl's functions; the first one found missing is the one named.
struct Symbols {
    void* library;
    std::string failure;
    template <typename Function> Function get(const char* name) {
        const auto function = reinterpret_cast<Function>(dlsym(library, name));
        if (!function && failure.empty())
            failure = std::string(TOVALIS_CURL_LIBRARY) + " has no " + name;
        return function;
    }
};

const Loaded& loaded() {
    // Never destroyed, as the library is never closed: idle handles are cleaned up through it
    // while the program's statics go away, in whatever order.
    static Loaded& state = *new Loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: handles and connections outlive any one caller.
        void* library = dlopen(TOVALIS_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            const char* why = dlerror();
            state.failure = "cannot load " + std::string(TOVALIS_CURL_LIBRARY) +
                            (why ? std::string(": ") + why : "");
            return;
        }
        CurlFunctions& f = state.functions;
        Symbols symbols{library, {}};
        f.global_init = symbols.get<decltype(f.global_init)>("curl_global_init");
        f.easy_init = symbols.get<decltype(f.easy_init)>("curl_easy_init");
        f.easy_cleanup = symbols.get<decltype(f.easy_cleanup)>("curl_easy_cleanup");
        f.easy_reset = symbols.get<decltype(f.easy_reset)>("curl_easy_reset");
        f.easy_perform = symbols.get<decltype(f.easy_perform)>("curl_easy_perform");
        f.easy_setopt = symbols.get<decltype(f.easy_setopt)>("curl_easy_setopt");
        f.easy_getinfo = symbols.get<decltype(f.easy_getinfo)>("curl_easy_getinfo");
        f.easy_strerror = symbols.get<decltype(f.easy_strerror)>("curl_easy_strerror");
        f.free = symbols.get<decltype(f.free)>("curl_free");
        f.slist_append = symbols.get<decltype(f.slist_append)>("curl_slist_append");
        f.slist_free_all = symbols.get<decltype(f.slist_free_all)>("curl_slist_free_all");
        f.url = symbols.get<decltype(f.url)>("curl_url");
        f.url_cleanup = symbols.get<decltype(f.url_cleanup)>("curl_url_cleanup");
        f.url_get = symbols.get<decltype(f.url_get)>("curl_url_get");
        f.url_set = symbols.get<decltype(f.url_set)>("curl_url_set");
        state.failure = std::move(symbols.failure);
        if (!state.failure.empty())
            return;
        // libcurl's process-wide set-up, once, before any handle exists. It is safe to run
        // while other threads work (libcurl 7.84 and later), which is what lets it wait until
        // the first request instead of running in main.
        const CURLcode code = f.global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            state.failure = "cannot start libcurl: " + std::string(f.easy_strerror(code));
    });
    return state;
}

// The functions, or nullptr when libcurl could not be loaded; the callers below then answer as
// libcurl answers when it has no memory, and load_curl() has already said why.
const CurlFunctions* functions() {
    const Loaded& state = loaded();
    return state.failure.empty() ? &state.functions : nullptr;
}

// Calls the loaded function, or answers `failed` when there is none.
template <auto Function, typename Result, typename... Args>
Result forward(Result failed, Args... args) {
    const CurlFunctions* f = functions();
    return f ? (f->*Function)(args...) : failed;
}

template <auto Function, typename... Args> void forward_void(Args... args) {
    if (const CurlFunctions* f = functions())
        (f->*Function)(args...);
}

} // namespace

void load_curl() {
    const Loaded& state = loaded();
    if (!state.failure.empty())
        throw Error("Cannot use the network: " + state.failure);
}

} // namespace upnp

// The parentheses keep curl.h's type-checking macros of the same names out of these definitions.
extern "C" {

CURL*(curl_easy_init)(void) {
    return upnp::forward<&upnp::CurlFunctions::easy_init>(static_cast<CURL*>(nullptr));
}

void(curl_easy_cleanup)(CURL* handle) {
    upnp::forward_void<&upnp::CurlFunctions::easy_cleanup>(handle);
}

void(curl_easy_reset)(CURL* handle) {
    upnp::forward_void<&upnp::CurlFunctions::easy_reset>(handle);
}

CURLcode(curl_easy_perform)(CURL* handle) {
    return upnp::forward<&upnp::CurlFunctions::easy_perform>(CURLE_FAILED_INIT, handle);
}

// libcurl's own prototypes put an enum before the ellipsis. Every ABI we build for passes it as
// the int it promotes to, in the same place, which is how libcurl's own definitions read it too.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The one argument is read by the option's type, as libcurl itself reads it.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    const auto* f = upnp::functions();
    if (!f)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = f->easy_setopt(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        code = f->easy_setopt(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        code = f->easy_setopt(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        code = f->easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    else
        code = f->easy_setopt(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return code;
}

// Every piece of information is written through the pointer that follows.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
    const auto* f = upnp::functions();
    if (!f)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode code = f->easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return code;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char*(curl_easy_strerror)(CURLcode code) {
    return upnp::forward<&upnp::CurlFunctions::easy_strerror>("libcurl is not loaded", code);
}

void(curl_free)(void* pointer) {
    upnp::forward_void<&upnp::CurlFunctions::free>(pointer);
}

struct curl_slist*(curl_slist_append)(struct curl_slist* list, const char* text) {
    return upnp::forward<&upnp::CurlFunctions::slist_append>(static_cast<curl_slist*>(nullptr),
                                                             list, text);
}

void(curl_slist_free_all)(struct curl_slist* list) {
    upnp::forward_void<&upnp::CurlFunctions::slist_free_all>(list);
}

CURLU*(curl_url)(void) {
    return upnp::forward<&upnp::CurlFunctions::url>(static_cast<CURLU*>(nullptr));
}

void(curl_url_cleanup)(CURLU* handle) {
    upnp::forward_void<&upnp::CurlFunctions::url_cleanup>(handle);
}

CURLUcode(curl_url_get)(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    return upnp::forward<&upnp::CurlFunctions::url_get>(CURLUE_OUT_OF_MEMORY, handle, what, part,
                                                        flags);
}

CURLUcode(curl_url_set)(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return upnp::forward<&upnp::CurlFunctions::url_set>(CURLUE_OUT_OF_MEMORY, handle, what, part,
                                                        flags);
}

} // extern "C"
