#include "window/qtext.h"

#include <QDir>

namespace molk::window {

// Windows names are UTF-16 both in Qt and in the system, so a path is the same text as any other;
// QFile::encodeName would go through the ANSI code page and lose every character it lacks. Qt's
// dialogs answer with "/": the engine, its records and the registry want "\".
QString ToQtPath(std::string_view ansiPath) {
    return ToQString(ansiPath);
}

std::string FromQtPath(const QString& path) {
    return ToAnsi(QDir::toNativeSeparators(path));
}

}  // namespace molk::window
