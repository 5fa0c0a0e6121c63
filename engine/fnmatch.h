#pragma once
// A compiled wildcard list. (Public interface; the compiled tree is being built.)
#include <string_view>

namespace molk {

class FileNameMatch {
public:
    FileNameMatch();
    ~FileNameMatch();
    FileNameMatch(const FileNameMatch&) = delete;
    FileNameMatch& operator=(const FileNameMatch&) = delete;

    // Compiles every pattern of a ";"-separated list; may be called again to add more. Always true.
    bool AddPatterns(std::string_view list);
    // Whether a name matches one of the name patterns compiled so far.
    bool MatchName(std::string_view name) const;
    // Whether a full path matches one of the path patterns compiled so far.
    bool MatchPath(std::string_view path) const;
};

}  // namespace molk
