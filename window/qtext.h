#pragma once
// The window's side of the text boundary. Engine texts are code page 932 bytes; Qt holds UTF-16.
// Both directions are lossless (platform/text.h): a text shown in a field and stored back is the
// same bytes, even for characters code page 932 cannot hold or raw bytes of a native name.
// Paths handed to Qt's file APIs go through the native form instead, so that Qt sees the real name.
#include <QFile>
#include <QString>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace molk::window {

inline QString ToQString(std::string_view ansi) {
    return QString::fromStdU16String(platform::AnsiToUtf16(ansi));
}

inline std::string ToAnsi(const QString& text) {
    return platform::Utf16ToAnsi(text.toStdU16String());
}

// An engine path as Qt's file APIs want it.
inline QString ToQtPath(std::string_view ansiPath) {
    const std::string native = platform::AnsiToNative(ansiPath);
    return QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
}

// A path from Qt's file APIs (a dialog's answer) as engine text.
inline std::string FromQtPath(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return platform::NativeToAnsi(std::string_view(native.constData(), native.size()));
}

}  // namespace molk::window
