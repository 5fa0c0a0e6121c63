#pragma once
// A compiled wildcard list: the select and ignore lists of an entry, and the patterns that the
// list-exclusion commands add.
//
// The pattern language (code page 932 byte strings; lead bytes 0x81-0x9F and 0xE0-0xFC):
//   - patterns are separated by ";" (nothing is trimmed; a space belongs to its pattern) and each
//     must match the whole text;
//   - an ASCII letter matches either case; every other byte, and both bytes of a double-byte
//     character, match only themselves;
//   - "*" matches any run of characters (across "." and the path separator), "?" one character;
//   - "[...]" matches one character of a set: the first character after "[" always belongs to it,
//     0-9 and A-Z style ranges, a "-" that makes no range is a member, letters fold, and a "["
//     without its "]" makes the pattern match nothing;
//   - a pattern ending in ".*" also matches the text without that dot (README.* matches README);
//   - a pattern that holds the platform path separator is a path pattern, tested by MatchPath and
//     turned into the long form of its folder when it is compiled; every other one is a name
//     pattern, tested by MatchName;
//   - a pattern that ends in the separator ("sub/", "/home/me/tmp/") names folders only, without
//     that separator: MatchFolderName and MatchFolderPath test it, MatchName and MatchPath never.
// A text matches a list exactly when it matches one of the list's patterns of its kind, whatever
// their order.
//
// Threads: one thread at a time. MatchName and MatchPath only read the trees, so several threads
// may test one list at once as long as nobody adds to it. Nothing here throws or reports failure.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace molk {

// One node of a compiled tree. Reached through a branch slot, an anyRun or an anyChar link (or
// as a root); every such reference is counted in refCount, and the node is destroyed when the
// count drops to 0. The lower-case slot of a letter refers to the same node as its upper-case
// slot wherever letters fold, so a tested text is never converted. The members of a class share
// one node; a later pattern that goes on below a node that other slots share gets its own copy
// of it first, so that it reaches only the texts it names itself.
struct FileNameMatchPhase {
    std::string text;  // the bytes that must follow once the node is reached (letters upper case)
    bool hasText = false;     // false until the first pattern that reaches the node gives it a text
    std::int32_t length = 0;  // bytes of text
    std::int32_t refCount = 1;   // slots and links that refer to this node
    bool isFinal = false;        // a tested text may end right after text
    bool startsMidChar = false;  // text begins with the second byte of a double-byte character
    bool endsMidChar = false;    // text ends with a lead byte: the branch byte is a second byte
    bool hasBranch = false;      // some branch slot holds a node
    std::int32_t runIndex = -1;  // for an anyRun node: its number in the list's match memo
    FileNameMatchPhase* anyRun = nullptr;           // what follows a "*" after text (empty text)
    FileNameMatchPhase* anyChar = nullptr;          // what follows a "?" after text
    std::array<FileNameMatchPhase*, 256> branch{};  // what follows after each byte value
};

class FileNameMatch {
  public:
    FileNameMatch();
    ~FileNameMatch();
    FileNameMatch(const FileNameMatch&) = delete;
    FileNameMatch& operator=(const FileNameMatch&) = delete;

    // Compiles every pattern of a ";"-separated list; may be called again to add more. Always true.
    // Relative path patterns are resolved against the current directory at the time of the call.
    bool AddPatterns(std::string_view list);
    // Whether a name matches one of the name patterns compiled so far.
    bool MatchName(std::string_view name) const;
    // Whether a full path matches one of the path patterns compiled so far.
    bool MatchPath(std::string_view path) const;
    // The same for a folder: also the patterns that end in the separator.
    bool MatchFolderName(std::string_view name) const;
    bool MatchFolderPath(std::string_view path) const;

    // The roots, for inspection (tests). They exist from construction on.
    const FileNameMatchPhase& NameTree() const { return *nameTree; }
    const FileNameMatchPhase& PathTree() const { return *pathTree; }

  private:
    FileNameMatchPhase* nameTree;  // owned: one reference
    FileNameMatchPhase* pathTree;  // owned: one reference
    // The patterns that end in the separator, without it (folders only). Owned, one reference.
    FileNameMatchPhase* folderNameTree;
    FileNameMatchPhase* folderPathTree;
    std::int32_t runCount = 0;     // anyRun nodes numbered so far (runIndex)
};

// ---- Pattern text helpers (also used by the worker and the list commands) ----

// The lead bytes of the wildcard code: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsPatternLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The list text as it is compiled: cut at the first NUL byte, ASCII letters in upper case (unless
// upperCase is false), a lead byte that ends the text removed; a double-byte character is kept
// whole. Every other byte stays, even those a typed list rarely means (controls, 0x7F, 0x80, 0xA0,
// 0xFD-0xFF): the native-name conversion gives names that hold them (a TAB or DEL in a Linux name,
// U+0080 as 0x80 and U+F8F0-U+F8F3 as 0xA0 and 0xFD-0xFF on both systems), and a byte dropped
// would turn "a<0x80>" into "a", which leaves out the file "a". "x<TAB>z" matches only the name
// "x<TAB>z", which Windows names never are.
std::string NormalizePattern(std::string_view text, bool upperCase = true);

// The position of the last byte equal to c that is not the second byte of a double-byte character,
// or npos.
size_t FindLastChar(std::string_view text, char c);

// The form in which a normalized path pattern is compiled: the long form of the pattern (when it
// has no wildcard and names an existing path) or of its folder part, followed by the rest. The
// lookup uses `asTyped`, the same pattern with its letter case kept, so that a case-sensitive file
// system finds it. Where there are drive letters, a pattern from the root of the current drive
// whose folder does not exist gets the any-drive prefix "?:". Otherwise the pattern is unchanged.
std::string LongFormOfPathPattern(std::string_view pattern, std::string_view asTyped);

}  // namespace molk
