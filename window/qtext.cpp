#include "window/qtext.h"

#include <QByteArray>
#include <QFile>

namespace molk::window {

// Linux file names are bytes; Qt's file APIs take them in the locale's encoding (UTF-8 here),
// and the raw bytes of a name that is not UTF-8 survive both ways.
QString ToQtPath(std::string_view ansiPath) {
    const std::string native = platform::AnsiToNative(ansiPath);
    return QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
}

std::string FromQtPath(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return platform::NativeToAnsi(std::string_view(native.constData(), native.size()));
}

}  // namespace molk::window
