#include "window/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace molk::window {

// Moves one file or folder to the desktop's trash. Qt cannot make the home trash where the data
// folder is missing, and then reports success for a move into "files" below the current
// directory (the job's folder): such a move is undone and counts as a failure.
bool MoveToTrash(const QString& path) {
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash)) return false;
    if (QFileInfo(inTrash).isAbsolute()) return true;
    const QFileInfo misplaced(QDir::current(), inTrash);
    QFile::rename(misplaced.absoluteFilePath(), path);
    // Its record beside the "files" folder, and the two folders if nothing else is in them.
    const QDir filesFolder = misplaced.absoluteDir();
    QDir infoFolder = filesFolder;
    if (infoFolder.cdUp() && infoFolder.cd(QStringLiteral("info"))) {
        infoFolder.remove(misplaced.fileName() + QStringLiteral(".trashinfo"));
        infoFolder.rmdir(infoFolder.absolutePath());
    }
    filesFolder.rmdir(filesFolder.absolutePath());
    return false;
}

}  // namespace molk::window
