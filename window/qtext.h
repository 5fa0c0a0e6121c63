#pragma once
// The window's side of the text boundary. Engine texts are code page 932 bytes; Qt holds UTF-16.
// Both directions are lossless (platform/text.h): a text shown in a field and stored back is the
// same bytes, even for characters code page 932 cannot hold or raw bytes of a native name.
// Paths handed to Qt's file APIs go through ToQtPath instead, so that Qt sees the real name.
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

// An engine path as Qt's file APIs want it, and a path from them (a dialog's answer) as engine
// text in the platform's own form ("\" separators on Windows). The one conversion between Qt
// strings and paths, for both systems: on Linux through the locale's file-name bytes, on Windows
// through UTF-16, which is what the platform layer's names are (never the ANSI code page).
QString ToQtPath(std::string_view ansiPath);
std::string FromQtPath(const QString& path);

}  // namespace molk::window
