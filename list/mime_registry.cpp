/*
 * Answers registry-style reads from Qt's MIME database and icon theme, so that callers can follow
 * extension, type and icon as they would through registry keys. An extension's default value is a
 * MIME type name, that name's default value is its description, and its icon subkey gives a theme
 * icon name. Icon names are handed out together with a fallback that is remembered here, and
 * SmallIcon uses it when the theme lacks the first name.
 */
#include "list/mime_registry.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>

#include "list/imagelist.h"
#include "platform/text.h"

namespace molk {
namespace {

constexpr std::string_view kDefaultIconSubkey = "\\DefaultIcon";

QString ToQString(std::string_view ansi) {
    return QString::fromStdU16String(platform::AnsiToUtf16(ansi));
}

std::string ToAnsi(const QString& text) {
    return platform::Utf16ToAnsi(text.toStdU16String());
}

// hicolor is what Qt names when it knows of no theme: it holds too few icons to stand alone.
void UseSystemIconThemeWhenNoneIsSet() {
    const QString current = QIcon::themeName();
    // A theme already chosen, other than hicolor, is kept and the search paths stay untouched.
    if (!current.isEmpty() && current != QStringLiteral("hicolor")) return;
    QStringList paths = QIcon::themeSearchPaths();
    QStringList candidates = {QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        candidates << data + QStringLiteral("/icons");
    }
    for (const QString& dir : candidates) {
        if (!paths.contains(dir) && QDir(dir).exists()) paths << dir;
    }
    QIcon::setThemeSearchPaths(paths);
    // The first directory with a default theme wins, so Qt's own search paths go before the ones
    // added above.
    for (const QString& dir : paths) {
        if (QFile::exists(dir + QStringLiteral("/default/index.theme"))) {
            QIcon::setThemeName(QStringLiteral("default"));
            return;
        }
    }
    if (current.isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
}

struct StockIcon {
    std::string_view valueName;
    const char* iconName;
    const char* fallbackName;
};

constexpr StockIcon kStockIcons[] = {
    {"0", "application-x-generic", "text-x-generic"},
    {"2", "application-x-executable", "application-x-generic"},
    {"3", "folder", "inode-directory"},
};

}  // namespace

MimeRegistry::MimeRegistry() {
    UseSystemIconThemeWhenNoneIsSet();
}

// The returned name serves as the icon location, and the same name is the key under which
// SmallIcon finds the fallback. Handing out a name again replaces its fallback.
std::string MimeRegistry::HandOutIcon(const QString& iconName, const QString& fallbackName) {
    std::string name = ToAnsi(iconName);
    fallbackIcons_[name] = ToAnsi(fallbackName);
    return name;
}

std::optional<std::string> MimeRegistry::DefaultValue(RegistryRoot root, std::string_view path) {
    if (root != RegistryRoot::ClassesRoot || path.empty()) return std::nullopt;

    if (path.front() == '.') {
        // A neutral stem, so that only the extension's globs can match.
        const QList<QMimeType> types =
            database_.mimeTypesForFileName(QStringLiteral("x") + ToQString(path));
        // The list is empty when no glob matches, so an unknown extension has no value instead of
        // a catch-all type.
        if (types.isEmpty()) return std::nullopt;
        return ToAnsi(types.front().name());
    }

    // Tested before the plain type name: "text/plain\DefaultIcon" is cut to "text/plain" here,
    // while the lookup below would take the whole path as a name.
    if (path.ends_with(kDefaultIconSubkey)) {
        const QMimeType type = database_.mimeTypeForName(
            ToQString(path.substr(0, path.size() - kDefaultIconSubkey.size())));
        if (!type.isValid()) return std::nullopt;
        return HandOutIcon(type.iconName(), type.genericIconName());
    }

    const QMimeType type = database_.mimeTypeForName(ToQString(path));
    // A type without a description counts as having no value, so an empty display name is not
    // returned.
    if (!type.isValid() || type.comment().isEmpty()) return std::nullopt;
    return ToAnsi(type.comment());
}

std::optional<std::string> MimeRegistry::NamedValue(RegistryRoot root, std::string_view path,
                                                    std::string_view name) {
    if (root != RegistryRoot::LocalMachine || path != kShellIconsKey) return std::nullopt;
    for (const StockIcon& stock : kStockIcons) {
        if (stock.valueName == name) {
            return HandOutIcon(QString::fromLatin1(stock.iconName),
                               QString::fromLatin1(stock.fallbackName));
        }
    }
    return std::nullopt;
}

bool MimeRegistry::HasSubkey(RegistryRoot root, std::string_view path, std::string_view subkey) {
    // Only type keys exist below the root here; they have no subkeys the manager asks for.
    if (root != RegistryRoot::ClassesRoot || !path.empty() || subkey.empty()) return false;
    if (subkey.front() == '.') return DefaultValue(root, subkey).has_value();
    return database_.mimeTypeForName(ToQString(subkey)).isValid();
}

// The index is ignored because a theme icon is found by its name alone.
IconPtr MimeRegistry::SmallIcon(std::string_view file, int /*index*/) {
    QIcon icon = QIcon::fromTheme(ToQString(file));
    if (icon.isNull()) {
        auto fallback = fallbackIcons_.find(file);
        if (fallback != fallbackIcons_.end()) icon = QIcon::fromTheme(ToQString(fallback->second));
    }
    if (icon.isNull()) return nullptr;
    return std::make_unique<QtIcon>(std::move(icon));
}

}  // namespace molk
