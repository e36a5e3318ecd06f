#pragma once

// Failures the controllers keep from the user (polls, volume reads, covers) are still logged
// here, as are the ones the window shows: QT_LOGGING_RULES="tovalis.failures.debug=true" makes
// them visible.

#include <QLoggingCategory>
#include <QMetaType>
#include <QString>

#include <exception>
#include <string>

namespace core {

Q_DECLARE_LOGGING_CATEGORY(failures)

// One line in the failures category: what was being done, and the failure's text.
void log_failure(const char* doing, const std::string& text);

// A device's failure as the user reads it, in the user's language, under the name the user chose
// the device by: a request that never reached it says why in words, a refusal quotes the
// device's own reason; neither shows a control URL, an HTTP status line or a libcurl message.
// Safe on any thread.
std::string failure_text(const std::string& device_name, const std::exception& e);

// What went wrong, as the window's failure reporter sorts it: a dialog, the status line or the
// log.
enum class FailureKind {
    // --- finding devices and browsing a server ---
    DiscoveryFailed,  // the search itself failed ("Discovery error")
    FolderLoadFailed, // a folder or search listing ("MediaServer error")
    AlbumFetchFailed, // an album's tracks for the queue ("MediaServer error")
    // --- renderer ---
    NoRenderer,      // a track asked for with no renderer chosen: warning dialog
    RendererRefused, // a command failed: error dialog under `title`
    SeekRefused,     // status line only: renderers refuse seeks routinely
    VolumeRefused,   // status line only
    MuteRefused,     // status line only
};

// A failure a controller reports; `text` is the readable sentence (for status-line kinds, the
// whole status text).
struct Failure {
    FailureKind kind;
    QString title;
    QString text;
};

} // namespace core

Q_DECLARE_METATYPE(core::Failure)
