#include "app/failure_reporter.h"

namespace app {

FailureRoute route_of(core::FailureKind kind) {
    using core::FailureKind;
    switch (kind) {
    case FailureKind::DiscoveryFailed:
    case FailureKind::FolderLoadFailed:
    case FailureKind::AlbumFetchFailed:
    case FailureKind::RendererRefused:
        return FailureRoute::ErrorDialog;
    case FailureKind::NoRenderer:
        return FailureRoute::WarningDialog;
    // Renderers refuse these routinely (a stream that cannot seek, a fixed volume): a dialog
    // for each would be noise.
    case FailureKind::SeekRefused:
    case FailureKind::VolumeRefused:
    case FailureKind::MuteRefused:
        return FailureRoute::StatusLine;
    }
    return FailureRoute::ErrorDialog;
}

} // namespace app
