/*
 * Makes a WinRegistry instead; link this or desktop_registry.cpp, never both.
 */
#include "list/desktop_registry.h"

#include "list/win_registry.h"

namespace molk {

std::unique_ptr<Registry> MakeDesktopRegistry() {
    return std::make_unique<WinRegistry>();
}

}  // namespace molk
