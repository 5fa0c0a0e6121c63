// molk.ini: read once at start-up, its four keys written once at exit.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "engine/inifile.h"
#include "list/resultview.h"
#include "window/main_window.h"
#include "window/qtext.h"
#include "window/settings.h"

namespace molk::window {

QRect FitOntoScreens(const QRect& bounds, const QList<QRect>& areas) {
    if (areas.isEmpty()) return bounds;
    // The top strip is where the title bar is: with a piece of it on a screen the user can take
    // hold of the window and drag it.
    const int grip = std::min(100, std::max(1, bounds.width()));
    const QRect top(bounds.left(), bounds.top(), bounds.width(), 20);
    for (const QRect& area : areas) {
        const QRect shared = top.intersected(area);
        if (shared.width() >= grip && shared.height() >= std::min(8, area.height())) return bounds;
    }
    const QRect& area = areas.front();
    QRect fitted(0, 0, std::min(bounds.width(), area.width()),
                 std::min(bounds.height(), area.height()));
    fitted.moveCenter(area.center());
    return fitted;
}

namespace {

QList<QRect> AvailableAreas() {
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen()) areas << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) areas << screen->availableGeometry();
    return areas;
}

}  // namespace

int MainWindow::FirstStartWidth() const {
    int columns = 0;
    for (std::int32_t w : colWidths) columns += w;
    // The list sits 2 pixels inside its placeholder, in its own frame, beside its scroll bar.
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return std::max(kDesignBounds[2], columns + 4 + frame + scrollBar + 4);
}

void MainWindow::ReadSettings() {
    iniFileName = options_.iniFileName.empty()
                      ? SettingsFilePath(FromQtPath(QCoreApplication::applicationDirPath()))
                      : options_.iniFileName;
    IniFile ini;
    ini.Load(iniFileName);  // a missing or unreadable file reads as empty: the defaults stay

    defaultDstPath = ini.ReadString(sectionName, "dst", defaultDstPath);
    defaultIgnoreFilter = ini.ReadString(sectionName, "ignore", defaultIgnoreFilter);

    // Without stored widths, the list's columns are fitted to the font it really shows.
    colWidths = ResultListView::DefaultColumnWidths(font(), style());
    ParseIntList(ini.ReadString(sectionName, "ColWidths", ""), colWidths);

    std::array<std::int32_t, 4> bounds{};
    QRect placed;
    if (ParseIntList(ini.ReadString(sectionName, "WndBounds", ""), bounds) == bounds.size()) {
        // As stored, unless a screen that is gone (or a hand-edited value) put it off every screen.
        placed =
            FitOntoScreens(QRect(bounds[0], bounds[1], bounds[2], bounds[3]), AvailableAreas());
    } else {
        // First start: every column at its fitted width, in the middle of the screen.
        placed = FitOntoScreens(QRect(-100000, -100000, FirstStartWidth(), kDesignBounds[3]),
                                AvailableAreas());
    }
    move(placed.topLeft());
    resize(placed.size());
}

void MainWindow::WriteSettings() {
    IniFile ini;
    // A file that exists but cannot be read is left alone rather than replaced by four keys.
    if (ini.Load(iniFileName) == IniFile::LoadStatus::kFailed) return;
    ini.WriteString(sectionName, "dst", defaultDstPath);
    ini.WriteString(sectionName, "ignore", defaultIgnoreFilter);
    ini.WriteString(sectionName, "ColWidths", FormatIntList(colWidths));
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const std::array<std::int32_t, 4> bounds{x(), y(), width(), height()};
        ini.WriteString(sectionName, "WndBounds", FormatIntList(bounds));
    }
    // The user's configuration folder may not exist yet. A failed save is not reported.
    QDir().mkpath(QFileInfo(ToQtPath(iniFileName)).absolutePath());
    ini.Save(iniFileName);
}

}  // namespace molk::window
