/*
 * Hands the caller sole ownership of a new MimeRegistry as Registry.
 */
#include "list/desktop_registry.h"

#include "list/mime_registry.h"

namespace molk {

std::unique_ptr<Registry> MakeDesktopRegistry() {
    return std::make_unique<MimeRegistry>();
}

}  // namespace molk
