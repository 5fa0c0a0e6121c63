// Where molk.ini lives on Linux: beside the executable when it may be, else the configuration folder.
#include <QDir>
#include <QFileInfo>
#include <cstdlib>

#include "platform/path.h"
#include "window/qtext.h"
#include "window/settings.h"

namespace molk::window {

// On Linux a drive-letter folder would be a relative one: the home folder's "backup" instead.
std::string DefaultDstPath() { return FromQtPath(QDir::homePath() + QStringLiteral("/backup")); }

std::string SettingsFilePath(std::string_view appDir) {
    if (const char* forced = std::getenv("MOLK_INI"); forced != nullptr && *forced != '\0')
        return platform::NativeToAnsi(forced);

    std::string besideApp(appDir);
    if (!besideApp.empty() && besideApp.back() != platform::kPathSeparator)
        besideApp += platform::kPathSeparator;
    besideApp += kSettingsFileName;
    const QFileInfo folder(ToQtPath(appDir));
    if (QFileInfo::exists(ToQtPath(besideApp)) || (folder.isDir() && folder.isWritable()))
        return besideApp;

    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return FromQtPath(config + QStringLiteral("/molk/") + QString::fromLatin1(kSettingsFileName));
}

}  // namespace molk::window
