// molk.ini: read once at start-up, its four keys written once at exit.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "engine/inifile.h"
#include "list/resultview.h"
#include "window/main_window.h"
#include "window/qtext.h"
#include "window/settings.h"

namespace molk::window {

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
    if (ParseIntList(ini.ReadString(sectionName, "WndBounds", ""), bounds) == bounds.size()) {
        // Applied as they are, without a check against the screen.
        move(bounds[0], bounds[1]);
        resize(bounds[2], bounds[3]);
    }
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
