/*
 * Gives a test a private directory tree for the life of one object: the constructor picks an
 * unused name, the path helpers place relative names under it, and the destructor deletes it.
 * Check ok() before anything else, because a failed constructor leaves the root empty, and a
 * relative path would then begin with a bare backslash, the root of the current drive. Two free
 * functions carry names between the toolkit's code page text and wide strings through UTF-16, one
 * unit to one unit, as wchar_t has 16 bits on Windows.
 */
#pragma once
// Windows only: a temporary folder in the user's temporary folder (C:\ under Wine), removed with
// everything in it, built with the wide-character calls so that any name can be made.
#include <windows.h>

#include <string>

#include "platform/text.h"

namespace molk::testing {

inline std::wstring WideOfAnsi(const std::string& ansi) {
    std::u16string w = platform::AnsiToUtf16(ansi);
    return std::wstring(w.begin(), w.end());
}

inline std::string AnsiOfWide(const std::wstring& w) {
    return platform::Utf16ToAnsi(std::u16string(w.begin(), w.end()));
}

class WinTree {
  public:
    WinTree() {
        wchar_t temp[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        if (n == 0 || n > MAX_PATH) return;
        // CreateDirectoryW fails on a name that is taken, so each try adds the attempt number to
        // the tick count: 5000 on the first try, at least 5001 on the second. After a hundred
        // failures the root stays empty and ok() is false.
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            std::wstring p = std::wstring(temp) + L"molk-win-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(GetTickCount64() + attempt);
            if (CreateDirectoryW(p.c_str(), nullptr)) root_ = p;
        }
    }
    ~WinTree() {
        if (!root_.empty()) Remove(root_);
    }
    WinTree(const WinTree&) = delete;
    WinTree& operator=(const WinTree&) = delete;

    bool ok() const { return !root_.empty(); }
    const std::wstring& root() const { return root_; }
    std::wstring Path(const std::wstring& relative) const { return root_ + L"\\" + relative; }

    bool MakeDir(const std::wstring& relative) const {
        return CreateDirectoryW(Path(relative).c_str(), nullptr) != 0;
    }
    bool WriteFile(const std::wstring& relative, const std::string& content) const {
        HANDLE h = CreateFileW(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        DWORD done = 0;
        bool ok = ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &done, nullptr) &&
                  done == content.size();
        CloseHandle(h);
        return ok;
    }
    std::string ReadFile(const std::wstring& relative) const {
        HANDLE h = CreateFileW(Path(relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        std::string out;
        char buf[4096];
        DWORD got = 0;
        while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
        CloseHandle(h);
        return out;
    }

    // Removes a folder with everything in it, or a file.
    static void Remove(const std::wstring& path) {
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring n = d.cFileName;
                if (n == L"." || n == L"..") continue;
                std::wstring p = path + L"\\" + n;
                // DeleteFileW refuses a read-only file, so the attribute is cleared first. The
                // tests below use d, read before this change.
                SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                // A folder link is removed as a link and not entered, so what it points to keeps
                // its contents.
                if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    Remove(p);
                else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(p.c_str());
                else
                    DeleteFileW(p.c_str());
            } while (FindNextFileW(h, &d));
            // The search handle must be closed before the folder itself goes, as an open one keeps
            // it in use.
            FindClose(h);
        }
        RemoveDirectoryW(path.c_str());
    }

  private:
    std::wstring root_;
};

}  // namespace molk::testing
