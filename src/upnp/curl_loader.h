#pragma once

// libcurl is opened on the first request rather than with the program (curl_loader.cpp); the
// rest of the network side calls it by its usual names.

namespace upnp {

// Opens libcurl and runs its process-wide set-up, once; later calls return at once. Throws
// upnp::Error, saying why, when the library cannot be opened or started.
void load_curl();

} // namespace upnp
