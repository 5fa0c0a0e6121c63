#pragma once
// The file-type registry of Windows: the system registry, read with the wide-character calls.
//
//   ClassesRoot   HKEY_CLASSES_ROOT (the user's classes over the machine's, as the shell sees them)
//   LocalMachine  HKEY_LOCAL_MACHINE
//
// Key paths and values are engine text (code page 932) and go through the lossless conversion,
// so a type name that code page 932 cannot hold comes back escaped, never as "?". A value of
// type REG_EXPAND_SZ is returned with its environment references expanded, as the shell reads
// it: icon locations such as "%SystemRoot%\System32\imageres.dll,-102" are of that type.
//
// The stock icons: the values "0", "2" and "3" of kShellIconsKey when the key holds them (a
// user's own choice of icons); for each one missing, the shell's own stock icon of a document
// without an application, an application and a folder, as an icon location.
//
// The icon source extracts the small icon with ExtractIconExW and hands it out as a QtIcon, so
// it needs the QApplication.
#include "list/registry.h"

namespace molk {

class WinRegistry : public Registry {
  public:
    std::optional<std::string> DefaultValue(RegistryRoot root, std::string_view path) override;
    std::optional<std::string> NamedValue(RegistryRoot root, std::string_view path,
                                          std::string_view name) override;
    bool HasSubkey(RegistryRoot root, std::string_view path, std::string_view subkey) override;
    IconPtr SmallIcon(std::string_view file, int index) override;
};

// The location ("file,index") of the shell's stock icon for the value name "0" (a file), "2" (an
// application) or "3" (a folder); none for any other name or when the shell has none.
std::optional<std::string> StockIconLocation(std::string_view valueName);

}  // namespace molk
