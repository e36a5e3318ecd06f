#pragma once

#include <functional>
#include <string>

namespace upnp {

// Where a line of the network side's log belongs; the window gives each its own category.
enum class LogArea { Discovery, Browse, Renderer, Art };

// How much a line matters: Debug for the course of every request (its duration and outcome),
// Warning for a device's failure that the network side skips silently (a description that
// could not be read, a device left out, a value refused).
enum class LogLevel { Debug, Warning };

using LogSink = std::function<void(LogArea area, LogLevel level, const std::string& text)>;

// Installs the sink every later line goes to, from any thread; an empty one (the default) drops
// them. The sink is called on the thread that logs, possibly on several at once, and must not
// call back into the network side.
void set_log_sink(LogSink sink);

// Hands one line to the sink, when one is installed. The text is built only then.
void log_line(LogArea area, LogLevel level, const std::function<std::string()>& text);
// True when a sink is installed: lets a caller skip work that only the log would use.
bool log_enabled();

} // namespace upnp
