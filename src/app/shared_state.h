#pragma once

// The core's shared records under the names the window and its tests use.

#include "core/shared_state.h"

namespace app {

using core::DeviceHandle;
using core::DevicePtr;
using core::EntryList;
using core::EntryVector;
using core::parse_row_id;
using core::RowEntries;

} // namespace app
