/*
 * Captions worded after the registry, with R and D as the access keys.
 */
#include "window/file_type_words.h"

namespace molk::window {

QString RegisterFileTypeCaption() {
    return QStringLiteral("レジストリに登録(&R)");
}

QString UnregisterFileTypeCaption() {
    return QStringLiteral("レジストリから消去(&D)");
}

}  // namespace molk::window
