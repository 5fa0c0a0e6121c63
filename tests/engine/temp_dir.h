#pragma once
// A temporary folder removed with everything in it, and whole-file reads and writes, for the
// engine's file tests.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace molk::testing {

namespace fs = std::filesystem;

// Native text is UTF-8 on every platform (Windows' UTF-16 carried as UTF-8): paths are made
// from it and read back as it, never through the ANSI code page.
inline fs::path FromNative(const std::string& native) {
    return fs::path(std::u8string(native.begin(), native.end()));
}
inline std::string ToNative(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// A text as a newly made INI file holds it: lines end with the platform's line break.
inline std::string NewFileLines(std::string text) {
#ifdef _WIN32
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

class TempDir {
  public:
    TempDir() {
        // A fresh name of our own (mkdtemp is not on every platform).
        auto seed = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            fs::path p = fs::temp_directory_path() / ("molk-test-" + std::to_string(seed >> 40));
            std::error_code ec;
            if (fs::create_directory(p, ec)) path_ = p;
        }
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return ToNative(path_ / FromNative(name)); }
    const fs::path& path() const { return path_; }
    // Names in the folder, to see that no temporary file was left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_))
            names.push_back(ToNative(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(FromNative(path), std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(FromNative(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace molk::testing
