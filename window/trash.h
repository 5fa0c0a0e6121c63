#pragma once
// Moving a file or folder to the desktop's trash, where the user can take it back.
//   Linux: the freedesktop trash (QFile::moveToTrash).
//   Windows: the recycle bin, by the shell's undoable delete.
#include <QString>

namespace molk::window {

// path is a Qt path (window/qtext.h ToQtPath). True only when the item is in the trash now;
// false leaves it where it was.
bool MoveToTrash(const QString& path);

}  // namespace molk::window
