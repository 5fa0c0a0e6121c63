/*
 * Returns one folder, the home path Qt reports, as engine text.
 */
#include "window/default_source.h"

#include <QDir>

#include "window/qtext.h"

namespace molk::window {

std::string DefaultSourceFolders() {
    return FromQtPath(QDir::homePath());
}

}  // namespace molk::window
