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
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }
    // Names in the folder, to see that no temporary file was left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace molk::testing
