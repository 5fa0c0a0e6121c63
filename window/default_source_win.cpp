/*
 * Passes on the engine's DriveRoots() unchanged, with no Qt involved.
 */
#include "engine/paths.h"
#include "window/default_source.h"

namespace molk::window {

std::string DefaultSourceFolders() {
    return DriveRoots();
}

}  // namespace molk::window
