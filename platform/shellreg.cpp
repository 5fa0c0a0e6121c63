#include "platform/shellreg.h"

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#endif

#include <cstring>
#include <optional>
#include <string>

#include "platform/text.h"
#include "resources/shellfiles.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace molk::platform {
namespace {

constexpr const char* kTypeKey = "molk.cmd";
constexpr const char* kMimePackagePath = "mime/packages/molk-job.xml";
constexpr const char* kDesktopFilePath = "applications/molk-job.desktop";

// ---- Desktop entry texts ----

// Characters that force an Exec argument into double quotes.
bool IsExecReserved(char c) {
    return c != '\0' && std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr;
}

// One argument of an Exec line, before the key file's own escapes: quoted when it holds a
// reserved character, with '"', '`', '$' and '\' escaped inside the quotes, and every '%'
// doubled so that it is no field code.
std::string ExecArgument(std::string_view arg) {
    bool quote = arg.empty();
    for (char c : arg) quote = quote || IsExecReserved(c);
    std::string out;
    if (quote) out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

// A string value of a key file: backslash and the line-breaking characters as escapes.
std::string KeyFileString(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ExecLine(std::string_view app, std::string_view args) {
    return "Exec=" + KeyFileString(ExecArgument(app)) + std::string(args) + "\n";
}

std::vector<std::string> JobIconPaths() {
    std::vector<std::string> paths;
    for (const resources::EmbeddedIcon& icon : resources::kJobIcons)
        paths.push_back(std::string("icons/hicolor/") + icon.folder + "/mimetypes/" +
                        resources::kJobIconName + icon.extension);
    return paths;
}

#ifndef _WIN32

// Desktop files are UTF-8 without control characters other than the escaped ones.
bool FitsADesktopFile(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
            ++i;
            continue;
        }
        // Continuation bytes after the first byte; overlong forms and surrogates are refused.
        const size_t n = b >= 0xC2 && b <= 0xDF   ? 1
                         : b >= 0xE0 && b <= 0xEF ? 2
                         : b >= 0xF0 && b <= 0xF4 ? 3
                                                  : 0;
        if (n == 0 || i + n >= s.size()) return false;
        const unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) ||
            (b == 0xF4 && b1 > 0x8F))
            return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

std::vector<std::string> JobFilePaths() {
    std::vector<std::string> paths = JobIconPaths();
    paths.push_back(kMimePackagePath);
    paths.push_back(kDesktopFilePath);
    return paths;
}

// Writes a whole file under a temporary name in its folder, then renames it over the old one.
bool ReplaceFile(const std::string& path, std::string_view content) {
    std::string temp = path + ".molk-XXXXXX";  // matches none of the tools' file patterns
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// Runs a tool found on PATH with one argument, without a shell, its output discarded. A missing
// tool or a failing run changes nothing for the caller.
void RunQuietly(const char* tool, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string name(tool), arg(argument);
    char* argv[] = {name.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void RefreshDatabases(const std::string& dataFolder) {
    RunQuietly("update-mime-database", dataFolder + "/mime");
    RunQuietly("update-desktop-database", dataFolder + "/applications");
}

#endif

}  // namespace

// ---- Windows form as data ----

std::vector<RegistryValue> JobFileTypeRegistryValues(std::string_view applicationPath) {
    const std::string app(applicationPath);
    const std::string type(kTypeKey);
    return {
        {".mlk", type},
        {".molk", type},
        {type, Utf8ToAnsi("MOLK 作業内容")},
        {type + "\\DefaultIcon", app + ",1"},
        {type + "\\shell\\open", Utf8ToAnsi("実行(&O)")},
        {type + "\\shell\\open\\command", "\"" + app + "\" /run \"%1\""},
        {type + "\\shell\\edit", Utf8ToAnsi("作業内容の編集(&E)")},
        {type + "\\shell\\edit\\command", "\"" + app + "\" \"%1\""},
    };
}

std::vector<std::string> JobFileTypeRegistryKeys() {
    return {".mlk", ".molk", kTypeKey};
}

// ---- Linux form as data ----

std::string JobDesktopEntry(std::string_view nativeApplicationPath) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=MOLK (run the job)\n"
        "Name[ja]=MOLK (作業内容の実行)\n"
        "Comment=Run a MOLK job\n"
        "Comment[ja]=MOLK 作業内容を実行します\n";
    text += ExecLine(nativeApplicationPath, " /run %f");
    text +=
        "Icon=molk\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "MimeType=application/x-molk-job;\n"
        "Actions=edit;\n"
        "\n"
        "[Desktop Action edit]\n"
        "Name=Edit the job\n"
        "Name[ja]=作業内容の編集\n";
    text += ExecLine(nativeApplicationPath, " %f");
    return text;
}

std::vector<DataFile> JobFileTypeFiles(std::string_view nativeApplicationPath) {
    std::vector<DataFile> files;
    const std::vector<std::string> iconPaths = JobIconPaths();
    for (size_t i = 0; i < iconPaths.size(); ++i) {
        const resources::EmbeddedIcon& icon = resources::kJobIcons[i];
        files.push_back(
            {iconPaths[i], std::string(reinterpret_cast<const char*>(icon.data), icon.size)});
    }
    files.push_back({kMimePackagePath, resources::kJobMimePackage});
    files.push_back({kDesktopFilePath, JobDesktopEntry(nativeApplicationPath)});
    return files;
}

#ifdef _WIN32

std::string UserDataFolder() {
    return {};
}

// The user's own classes: the shell merges them over the machine's into HKEY_CLASSES_ROOT, and
// writing them needs no administrator's rights.
constexpr wchar_t kUserClasses[] = L"Software\\Classes\\";

std::wstring UserClassesKey(std::string_view key) {
    const std::u16string k = AnsiToUtf16(key);
    return kUserClasses + std::wstring(k.begin(), k.end());
}

// Explorer caches associations: without the notice it shows the old icon and verbs until the
// next logon.
void NotifyAssociationsChanged() {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

bool IsExtensionKey(std::string_view key) {
    return key == ".mlk" || key == ".molk";
}

// The default value of a key of the user's classes; none when the key or the value is missing.
std::optional<std::wstring> UserClassDefault(const std::wstring& key) {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf);
}

bool SetDefault(const std::wstring& key, const std::u16string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

// MOLK's type among the programs the shell offers for the extension ("open with"): a named value
// of its own beside the other programs' ones.
bool AddOpenWithProgid(const std::wstring& extensionKey, const std::wstring& type) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (extensionKey + L"\\OpenWithProgids").c_str(), 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status = RegSetValueExW(handle, type.c_str(), 0, REG_NONE, nullptr, 0);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

// Removes a key of the user's classes when nothing is left in it (no value, no subkey).
void DeleteIfEmpty(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 0, values = 0;
    const bool read =
        RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(handle);
    if (read && subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// Takes away from an extension's key what MOLK wrote: its default when it still names MOLK's
// type, MOLK's name among the OpenWithProgids, and the keys that are then empty. What another
// program keeps there stays. False when a value of MOLK's could not be removed.
bool RemoveFromExtension(const std::wstring& extensionKey, const std::wstring& type,
                         bool& removed) {
    bool ok = true;
    HKEY handle = nullptr;
    if (UserClassDefault(extensionKey) == type &&
        RegOpenKeyExW(HKEY_CURRENT_USER, extensionKey.c_str(), 0, KEY_SET_VALUE, &handle) ==
            ERROR_SUCCESS) {
        const LSTATUS status = RegDeleteValueW(handle, nullptr);
        RegCloseKey(handle);
        if (status == ERROR_SUCCESS)
            removed = true;
        else if (status != ERROR_FILE_NOT_FOUND)
            ok = false;
    }
    const std::wstring progids = extensionKey + L"\\OpenWithProgids";
    if (RegOpenKeyExW(HKEY_CURRENT_USER, progids.c_str(), 0, KEY_SET_VALUE, &handle) ==
        ERROR_SUCCESS) {
        const LSTATUS status = RegDeleteValueW(handle, type.c_str());
        RegCloseKey(handle);
        if (status == ERROR_SUCCESS)
            removed = true;
        else if (status != ERROR_FILE_NOT_FOUND)
            ok = false;
        DeleteIfEmpty(progids);
    }
    DeleteIfEmpty(extensionKey);
    return ok;
}

bool RegisterJobFileType(std::string_view applicationPath) {
    bool ok = true, wroteAny = false;
    const std::u16string type16 = AnsiToUtf16(kTypeKey);
    const std::wstring type(type16.begin(), type16.end());
    for (const RegistryValue& v : JobFileTypeRegistryValues(applicationPath)) {
        const std::wstring key = UserClassesKey(v.key);
        if (IsExtensionKey(v.key)) {
            // Another program's default stays; MOLK joins the programs offered for the type.
            const std::optional<std::wstring> owner = UserClassDefault(key);
            const bool ours = !owner || owner->empty() || *owner == type;
            if ((ours && !SetDefault(key, AnsiToUtf16(v.value))) || !AddOpenWithProgid(key, type)) {
                ok = false;
                break;
            }
        } else if (!SetDefault(key, AnsiToUtf16(v.value))) {
            ok = false;
            break;
        }
        wroteAny = true;
    }
    if (wroteAny) NotifyAssociationsChanged();
    return ok;
}

bool UnregisterJobFileType() {
    bool ok = true, removedAny = false;
    const std::u16string type16 = AnsiToUtf16(kTypeKey);
    const std::wstring type(type16.begin(), type16.end());
    for (const std::string& k : JobFileTypeRegistryKeys()) {
        const std::wstring key = UserClassesKey(k);
        if (IsExtensionKey(k)) {
            ok = RemoveFromExtension(key, type, removedAny) && ok;
            continue;
        }
        const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        if (status == ERROR_SUCCESS)
            removedAny = true;
        else if (status != ERROR_FILE_NOT_FOUND)
            ok = false;
    }
    if (removedAny) NotifyAssociationsChanged();
    return ok;
}

#else

std::string UserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr ? home : "";
    if (homeFolder.empty()) {
        std::vector<char> buf(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            homeFolder = found->pw_dir;
    }
    if (homeFolder.empty()) return {};
    return homeFolder + "/.local/share";
}

bool RegisterJobFileType(std::string_view applicationPath) {
    const std::string app = AnsiToNative(applicationPath);
    const std::string data = UserDataFolder();
    if (data.empty() || app.empty() || !FitsADesktopFile(app)) return false;
    bool ok = true, wroteAny = false;
    for (const DataFile& f : JobFileTypeFiles(app)) {
        const std::string path = data + "/" + f.path;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (ec || !ReplaceFile(path, f.content)) {
            ok = false;
            break;
        }
        wroteAny = true;
    }
    if (wroteAny) RefreshDatabases(data);
    return ok;
}

bool UnregisterJobFileType() {
    const std::string data = UserDataFolder();
    if (data.empty()) return false;
    bool ok = true, removedAny = false;
    for (const std::string& f : JobFilePaths()) {
        const std::string path = data + "/" + f;
        if (unlink(path.c_str()) == 0)
            removedAny = true;
        else if (errno != ENOENT && errno != ENOTDIR)
            ok = false;
    }
    if (removedAny) RefreshDatabases(data);
    return ok;
}

#endif

}  // namespace molk::platform
