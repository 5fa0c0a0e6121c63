#pragma once
// Handing a file or folder to the desktop's program for it.
#include <QString>
#include <QUrl>
#include <functional>

namespace molk::window {

// Opens url with the desktop's program for it; false when that is known at once to have failed.
// On Linux the helper (xdg-open) is run and its end watched in the background: Qt counts the
// helper's start as success, so a file no program takes would otherwise pass in silence. When the
// helper soon ends with a failure, `failed` is called later with its words (may be empty). A
// helper that runs on (the program it started is its child) is never waited for nor stopped.
bool OpenOnDesktop(const QUrl& url, std::function<void(const QString& reason)> failed);

}  // namespace molk::window
