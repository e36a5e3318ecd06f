#pragma once

// Where each kind of failure a controller reports reaches the user: one table for the window.

#include "core/failures.h"

namespace app {

enum class FailureRoute {
    ErrorDialog,   // a modal error under the failure's title
    WarningDialog, // a modal warning under the failure's title
    StatusLine,    // the failure's text replaces the status line
};

FailureRoute route_of(core::FailureKind kind);

} // namespace app
