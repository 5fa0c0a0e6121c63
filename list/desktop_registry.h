#pragma once
// The file-type registry of the desktop the program runs on: the freedesktop MIME database on
// Linux (mime_registry.h), the system registry on Windows (win_registry.h).
#include <memory>

#include "list/registry.h"

namespace molk {

// Needs the QApplication and its thread.
std::unique_ptr<Registry> MakeDesktopRegistry();

}  // namespace molk
