/*
 * Captions for the two file-type commands, with R and U as access keys.
 */
#include "window/file_type_words.h"

namespace molk::window {

QString RegisterFileTypeCaption() {
    return QStringLiteral("ファイルの種類を登録(&R)");
}

QString UnregisterFileTypeCaption() {
    return QStringLiteral("ファイルの種類の登録を解除(&U)");
}

}  // namespace molk::window
