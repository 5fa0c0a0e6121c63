#pragma once
// The application's pictures, compiled into the program (molk.qrc; drawn by
// resources/icons/draw_icons.cpp).
#include <QIcon>

namespace molk::window {

// Registers the compiled pictures; a static library's resources are not registered by themselves.
// Any window that shows a picture calls it first; calls after the first do nothing.
void LoadIconResources();

QIcon ApplicationIcon();

}  // namespace molk::window
