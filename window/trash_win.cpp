#include "window/trash.h"

#include <windows.h>

#include <shellapi.h>

#include <QDir>
#include <QFileInfo>
#include <string>

namespace molk::window {

// The shell's delete with undo puts the item into the recycle bin. Where the bin cannot take it
// (a drive without one, an item larger than the bin), the shell would destroy it for good: it
// asks first (FOF_WANTNUKEWARNING), and the answer "no" leaves the item in place.
bool MoveToTrash(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return false;
    // The shell needs a full path, in a list ended by two zeros.
    std::wstring from = QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_NOERRORUI | FOF_SILENT;
    if (SHFileOperationW(&op) != 0 || op.fAnyOperationsAborted) return false;
    return !QFileInfo::exists(info.absoluteFilePath());
}

}  // namespace molk::window
