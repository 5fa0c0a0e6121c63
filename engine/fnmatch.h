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
//   - there is no escape character ("\" is the Windows separator): "[[]", "[*]" and "[?]" are the
//     characters themselves, and "]" outside a set is an ordinary character (LiteralPattern);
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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace molk {

struct FileNameMatchPhase;

// The branch slots of a node: which byte values lead on, and to which node. Reading a slot that
// is not there gives null, as a full table of 256 would. Almost every node has a few successors
// at most (a letter takes two slots, one per case), so the slots are kept in the smallest form
// that holds them:
//   - one slot: its node inline;
//   - up to 8: a list of the nodes in byte order, found through the bytes packed in keys_;
//   - more: a bit per byte value and the list, a node found by counting the bits below it;
//   - a full table of 256, for the first nodes of a list (which every match passes: all of a
//     usual list's) and for the anyRun nodes that the match memo numbers (a few dozen per list at
//     most; a "*" is tried at every character of the rest of a name): a slot is then one load.
// The slots own only their lists, never the nodes (those are counted in refCount).
class FileNameMatchBranches {
  public:
    FileNameMatchBranches() = default;
    FileNameMatchBranches(const FileNameMatchBranches& other);
    FileNameMatchBranches& operator=(const FileNameMatchBranches& other);
    FileNameMatchBranches(FileNameMatchBranches&& other) noexcept;
    FileNameMatchBranches& operator=(FileNameMatchBranches&& other) noexcept;
    ~FileNameMatchBranches() { Free(); }

    // The node behind byte b, or null.
    // The forms in the order of how often a match meets them.
    FileNameMatchPhase* operator[](unsigned char b) const {
        if (form_ == Form::kInline) {
            // No slot: keys_ is 0 and the node null, so byte 0 finds null too.
            return static_cast<unsigned char>(keys_) == b ? inline_[0] : nullptr;
        }
        if (form_ == Form::kList) {
            const std::uint64_t zero = Zero(b);
            return zero == 0 ? nullptr : many_[std::countr_zero(zero) >> 3];
        }
        if (form_ == Form::kTable) return many_[b];
        return WideAt(b);
    }
    // Whether byte b has a node.
    bool Has(unsigned char b) const { return (*this)[b] != nullptr; }
    // Puts node behind byte b (null empties the slot).
    void Set(unsigned char b, FileNameMatchPhase* node);
    // Empties every slot (a full table stays wanted).
    void Clear();
    bool Empty() const { return count_ == 0; }

    // Keeps a full table of 256 from now on (made when the first slot is filled); DropTable
    // goes back to the small forms.
    void KeepTable();
    void DropTable();
    bool WantsTable() const { return wantTable_; }
    // The full table, or null.
    FileNameMatchPhase* const* Table() const { return form_ == Form::kTable ? many_ : nullptr; }

    // The slots in the order of their bytes (a node behind two bytes comes twice); a full table
    // gives all 256, empty ones as null.
    FileNameMatchPhase* const* begin() const;
    FileNameMatchPhase* const* end() const;

    // Bytes held outside the object itself.
    std::size_t HeapBytes() const;

  private:
    enum class Form : std::uint8_t { kInline, kList, kWide, kTable };
    static constexpr unsigned kInlineSlots = 1;
    static constexpr unsigned kListSlots = 8;
    static constexpr std::uint64_t kEachByte = 0x0101010101010101u;
    struct Wide;

    // For kList: the lowest flagged byte k (bit 8k+7) tells that keys_ holds b at position k; 0
    // when b is not there. The flag of the lowest zero byte is exact (borrows only run upwards),
    // and the bytes past count_ (2 to 8) are masked off.
    std::uint64_t Zero(unsigned char b) const {
        const std::uint64_t v = keys_ ^ (kEachByte * b);
        const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * count_);
        return (v - kEachByte) & ~v & (kEachByte << 7) & mask;
    }
    FileNameMatchPhase* WideAt(unsigned char b) const;
    // The slots as (byte, node) pairs in byte order.
    void Collect(unsigned char* bytes, FileNameMatchPhase** nodes) const;
    // Stores count slots given as pairs in byte order in the form that fits them.
    void Store(const unsigned char* bytes, FileNameMatchPhase* const* nodes, unsigned count);
    void Free();

    std::uint64_t keys_ = 0;  // kInline, kList: the bytes that have a node, byte k in bits 8k..
    union {
        FileNameMatchPhase* inline_[kInlineSlots];  // kInline: null when count_ is 0
        FileNameMatchPhase** many_;                 // kList: count_ entries; kTable: 256
        Wide* wide_;                                // kWide
    };
    std::uint16_t count_ = 0;  // slots that hold a node
    Form form_ = Form::kInline;
    bool wantTable_ = false;  // the full table is kept
};

// One node of a compiled tree. Reached through a branch slot, an anyRun or an anyChar link (or
// as a root); every such reference is counted in refCount, and the node is destroyed when the
// count drops to 0. The lower-case slot of a letter refers to the same node as its upper-case
// slot wherever letters fold, so a tested text is never converted. The members of a class share
// one node; a later pattern that goes on below a node that other slots share gets its own copy
// of it first, so that it reaches only the texts it names itself. Nodes and their texts live in
// the blocks of the list that compiled them.
struct FileNameMatchPhase {
    std::string_view text;  // the bytes that must follow once the node is reached (letters upper
                            // case)
    FileNameMatchPhase* anyRun = nullptr;   // what follows a "*" after text (empty text)
    FileNameMatchPhase* anyChar = nullptr;  // what follows a "?" after text
    FileNameMatchBranches branch;           // what follows after each byte value
    std::int32_t length = 0;                // bytes of text
    std::int32_t refCount = 1;              // slots and links that refer to this node
    std::int8_t runIndex = -1;  // for an anyRun node: its number in the list's match memo
    bool hasText = false;  // false until the first pattern that reaches the node gives it a text
    bool isFinal = false;  // a tested text may end right after text
    bool startsMidChar = false;  // text begins with the second byte of a double-byte character
    bool endsMidChar = false;    // text ends with a lead byte: the branch byte is a second byte
    bool hasBranch = false;      // some branch slot holds a node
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
    // The bytes the compiled list holds: its blocks of nodes and texts and the nodes' branch
    // lists, not counting what the allocator adds to each block. Walks the trees.
    std::size_t HeldBytes() const;

    struct Storage;  // the blocks of nodes and texts (in the source file)

  private:
    std::unique_ptr<Storage> storage;
    FileNameMatchPhase* nameTree;  // in storage; one reference
    FileNameMatchPhase* pathTree;  // in storage; one reference
    // The patterns that end in the separator, without it (folders only). In storage, one
    // reference each.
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

// The pattern that matches exactly `text` (a name, or a full path) and no other text, for the
// commands that add a picked file or folder to an ignore list: "[", "*" and "?" become the sets
// "[[]", "[*]" and "[?]", and every other character stands for itself already ("]" outside a
// set, "\", both bytes of a double-byte character, whatever its second byte is: a "[" there is no
// set). The separator keeps its role: it makes the pattern a path pattern, and one at the end
// names folders only. ASCII letters match either case, as in every pattern. None for a text that
// cannot be one pattern of a list: empty, or holding a ";" (the list's separator), a NUL (which
// ends the list), a CR or LF (a job file keeps a list on one line), or a broken double-byte
// character: a lead byte at the end (which the list drops) or before a byte that no double-byte
// character ends in (the list would read the two as one character, which no name holds and the
// window's field would not keep).
std::optional<std::string> LiteralPattern(std::string_view text);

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
