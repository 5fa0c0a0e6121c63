#pragma once
// The file-type registry of a Linux desktop: the freedesktop shared MIME database (through
// QMimeDatabase) and the icon theme (through QIcon::fromTheme).
//
//   ClassesRoot ".ext"               default value: the MIME type of a file with that extension
//   ClassesRoot "<type>"             exists when the database knows the type; default value: its
//                                    comment in the language of QLocale()
//   ClassesRoot "<type>\DefaultIcon" default value: the type's icon name
//   LocalMachine kShellIconsKey      "0", "2", "3": the icon names of a file, an executable and
//                                    a folder
//   anything else                    none (no shortcut marks, no class identifiers, no "exefile")
//
// The icon source takes an icon name (the index has no meaning in a theme) and falls back to the
// generic icon name of the type that handed it out; a name the theme lacks gives none.
//
// Needs the QApplication and its thread. When the platform names no icon theme, or only
// "hicolor" (the offscreen platform, a session without a desktop), construction adds the XDG
// icon folders to Qt's theme search path and picks the system's default theme ("default") when
// it is installed, so the types still get their icons.
#include <map>
#include <string>

#include <QMimeDatabase>

#include "list/registry.h"

namespace molk {

class MimeRegistry : public Registry {
  public:
    MimeRegistry();

    std::optional<std::string> DefaultValue(RegistryRoot root, std::string_view path) override;
    std::optional<std::string> NamedValue(RegistryRoot root, std::string_view path,
                                          std::string_view name) override;
    bool HasSubkey(RegistryRoot root, std::string_view path, std::string_view subkey) override;
    IconPtr SmallIcon(std::string_view file, int index) override;

  private:
    // The icon name, after remembering its fallback for SmallIcon.
    std::string HandOutIcon(const QString& iconName, const QString& fallbackName);

    QMimeDatabase database_;
    std::map<std::string, std::string, std::less<>> fallbackIcons_;  // icon name -> generic name
};

}  // namespace molk
