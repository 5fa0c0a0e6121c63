#include "engine/fnmatch.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/longpath.h"
#include "platform/path.h"

namespace molk {
namespace {

using Node = FileNameMatchPhase;

// anyRun nodes beyond this many in one list are matched without the memo (still correctly).
constexpr std::int32_t kMemoRuns = 64;

bool IsLead(unsigned char b) {
    return IsPatternLeadByte(b);
}

bool IsUpper(unsigned char b) {
    return b >= 'A' && b <= 'Z';
}
bool IsDigit(unsigned char b) {
    return b >= '0' && b <= '9';
}
unsigned char Lower(unsigned char b) {
    return static_cast<unsigned char>(b + ('a' - 'A'));
}
unsigned char At(std::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Bytes of the character that begins with byte b.
constexpr std::array<unsigned char, 256> kCharBytes = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = IsPatternLeadByte(static_cast<unsigned char>(b)) ? 2 : 1;
    return t;
}();

// p from i on is one "*" or more and nothing else.
bool OnlyStarsFrom(std::string_view p, size_t i) {
    if (i >= p.size()) return false;
    return std::all_of(p.begin() + static_cast<std::ptrdiff_t>(i), p.end(),
                       [](char c) { return c == '*'; });
}

// The bits set in x. Without a population-count instruction in the target, std::popcount is a
// call into the compiler's run-time library.
constexpr int CountBits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// ---- Nodes and references ----

}  // namespace

// Nodes are made in blocks and texts are kept in blocks of their own: a list of a hundred
// thousand patterns makes a few hundred thousand nodes, and one allocation each would add its
// bookkeeping to every one of them. The blocks grow from a few nodes (the usual list has a dozen)
// to a few thousand. No node goes before the list does (a pattern only adds), so the list's end
// destroys the nodes block by block: nothing to walk, nothing to allocate, also when the list
// goes because an allocation failed halfway through a pattern.
struct FileNameMatch::Storage {
    static constexpr size_t kFirstBlockNodes = 16;
    static constexpr size_t kMaxBlockNodes = 4096;
    static constexpr size_t kFirstTextBlock = 256;
    static constexpr size_t kMaxTextBlock = 64 * 1024;
    static constexpr size_t kTableNodes = 128;
    struct NodeSlot {
        alignas(Node) unsigned char bytes[sizeof(Node)];
    };

    std::vector<std::unique_ptr<NodeSlot[]>> nodeBlocks;
    size_t lastBlockNodes = 0;
    size_t usedInLast = 0;  // nodes made in the last block
    size_t nodeSlots = 0;   // of all node blocks
    size_t tables = 0;      // nodes given a full table by TakeTable
    std::vector<std::unique_ptr<char[]>> textBlocks;
    size_t lastTextBlock = 0;
    size_t textBytes = 0;  // of all text blocks
    char* textNext = nullptr;
    size_t textLeft = 0;

    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() {
        for (size_t b = 0; b < nodeBlocks.size(); ++b) {
            const size_t made = b + 1 == nodeBlocks.size() ? usedInLast : BlockNodes(b);
            for (size_t k = 0; k < made; ++k)
                std::launder(reinterpret_cast<Node*>(nodeBlocks[b][k].bytes))->~Node();
        }
    }

    static size_t BlockNodes(size_t block) {
        return std::min(kFirstBlockNodes << std::min<size_t>(block, 16), kMaxBlockNodes);
    }
    // Room for one more node; it counts as made only once its constructor has returned.
    void* Room() {
        if (nodeBlocks.empty() || usedInLast == lastBlockNodes) {
            const size_t nodes = BlockNodes(nodeBlocks.size());
            nodeBlocks.push_back(std::make_unique<NodeSlot[]>(nodes));
            lastBlockNodes = nodes;
            nodeSlots += nodes;
            usedInLast = 0;
        }
        return nodeBlocks.back()[usedInLast].bytes;
    }
    Node* New() {
        Node* n = new (Room()) Node;
        ++usedInLast;
        if (TakeTable()) n->branch.KeepTable();
        return n;
    }
    // The first nodes of a list, which every match passes (all of a usual list's), keep a full
    // table: a slot is then one load. Later ones, in a list that large, keep the small forms.
    bool TakeTable() {
        if (tables >= kTableNodes) return false;
        ++tables;
        return true;
    }
    Node* New(const Node& from) {
        Node* n = new (Room()) Node(from);
        ++usedInLast;
        return n;
    }

    // A lasting copy of text.
    std::string_view Keep(std::string_view text) {
        if (text.empty()) return {};
        if (text.size() > textLeft) {
            const size_t next = std::clamp(lastTextBlock * 2, kFirstTextBlock, kMaxTextBlock);
            const size_t size = std::max(next, text.size());
            textBlocks.push_back(std::make_unique<char[]>(size));
            lastTextBlock = next;
            textBytes += size;
            textNext = textBlocks.back().get();
            textLeft = size;
        }
        char* at = textNext;
        std::memcpy(at, text.data(), text.size());
        textNext += text.size();
        textLeft -= text.size();
        return {at, text.size()};
    }

    size_t Bytes() const { return nodeSlots * sizeof(NodeSlot) + textBytes; }
};

namespace {

using Storage = FileNameMatch::Storage;

void SetText(Storage& store, Node* n, std::string_view text) {
    n->text = store.Keep(text);
    n->hasText = true;
    n->length = static_cast<std::int32_t>(n->text.size());
}

struct Builder {
    Storage& store;
    std::int32_t& runCount;

    std::int8_t NextRunIndex() {
        return runCount < kMemoRuns ? static_cast<std::int8_t>(runCount++) : std::int8_t{-1};
    }

    Node* NewRun() {
        Node* n = store.New();
        SetText(store, n, "");
        n->runIndex = NextRunIndex();
        if (n->runIndex >= 0) n->branch.KeepTable();
        return n;
    }

    // A copy of n that holds its own references to n's successors; the caller gives it its one
    // reference.
    Node* Clone(const Node* n) {
        Node* c = store.New(*n);
        c->refCount = 0;
        if (c->anyRun) ++c->anyRun->refCount;
        if (c->anyChar) ++c->anyChar->refCount;
        for (Node* b : c->branch)
            if (b) ++b->refCount;
        if (n->runIndex >= 0) c->runIndex = NextRunIndex();
        if (c->runIndex < 0 && !(c->branch.WantsTable() && store.TakeTable()))
            c->branch.DropTable();
        return c;
    }

    // The node behind a link, made private to that link first: a node that other slots share (the
    // node of a class, or the successors of a copied node) is copied, so that what the current
    // pattern adds below it does not reach the other slots.
    Node* Own(Node*& link) {
        if (link->refCount == 1) return link;
        Node* copy = Clone(link);
        --link->refCount;
        link = copy;
        copy->refCount = 1;
        return copy;
    }

    // The same for the branch slot of b at n, whose lower-case twin (when letters fold there)
    // refers to the same node and moves with it.
    Node* OwnBranch(Node* n, unsigned char b, bool second) {
        Node* old = n->branch[b];
        bool twin = !second && IsUpper(b) && n->branch[Lower(b)] == old;
        std::int32_t slots = twin ? 2 : 1;
        if (old->refCount == slots) return old;
        Node* copy = Clone(old);
        n->branch.Set(b, copy);
        copy->refCount = 1;
        --old->refCount;
        if (twin) {
            n->branch.Set(Lower(b), copy);
            ++copy->refCount;
            --old->refCount;
        }
        return copy;
    }

    // The node for byte b at n: the existing one (made private) or a new one.
    Node* Branch(Node* n, unsigned char b, bool second) {
        if (n->branch[b]) return OwnBranch(n, b, second);
        Node* c = store.New();
        c->startsMidChar = !second && IsLead(b);
        n->branch.Set(b, c);
        n->hasBranch = true;
        if (!second && IsUpper(b)) {
            n->branch.Set(Lower(b), c);
            ++c->refCount;
        }
        return c;
    }

    // Splits n before its text byte k: the node keeps the first k bytes, and a new node behind
    // the slot of byte k takes the rest and everything that followed. second: byte k is the
    // second byte of a double-byte character.
    void Split(Node* n, size_t k, bool second) {
        unsigned char at = static_cast<unsigned char>(n->text[k]);
        Node* c = store.New();
        c->text = n->text.substr(k + 1);  // both parts stay where the text is kept
        c->hasText = true;
        c->length = static_cast<std::int32_t>(c->text.size());
        c->isFinal = n->isFinal;
        c->endsMidChar = n->endsMidChar;
        c->startsMidChar = !second && IsLead(at);
        c->anyRun = n->anyRun;
        c->anyChar = n->anyChar;
        c->branch = std::move(n->branch);
        c->hasBranch = n->hasBranch;

        n->text = n->text.substr(0, k);
        n->length = static_cast<std::int32_t>(k);
        n->isFinal = false;
        n->endsMidChar = second;
        n->anyRun = nullptr;
        n->anyChar = nullptr;
        n->branch.Clear();
        n->branch.Set(at, c);
        n->hasBranch = true;
        if (!second && IsUpper(at)) {
            n->branch.Set(Lower(at), c);
            ++c->refCount;
        }
    }

    // Adds pattern p (normalized) below n. n must be private to the current pattern (or the
    // shared node of the class being inserted).
    void Insert(Node* n, std::string_view p) {
        std::string scratch;  // holds p after "*?" was turned into "?*"
        size_t i = 0;
        bool second = n->startsMidChar;  // p[i] is the second byte of a double-byte character
        for (;;) {
            // Step 1: the node's text.
            if (!n->hasText) {
                size_t j = i;
                bool sec = second, lastSec = false;
                while (j < p.size()) {
                    unsigned char b = At(p, j);
                    if (!sec && (b == '*' || b == '?' || b == '[')) break;
                    lastSec = sec;
                    sec = !sec && IsLead(b);
                    ++j;
                }
                // "X.*": the text stops before the dot, so that the name may end there.
                if (j > i && OnlyStarsFrom(p, j) && p[j - 1] == '.' && !lastSec) {
                    --j;
                    sec = false;
                }
                SetText(store, n, p.substr(i, j - i));
                i = j;
                second = sec;
            } else {
                size_t k = 0;
                bool sec = second, split = false;
                while (k < n->text.size()) {
                    if (i + k >= p.size()) {
                        split = true;
                        break;
                    }
                    unsigned char b = At(p, i + k);
                    // A pattern that ends in ".*" must reach its dot through step 2 whatever text
                    // an earlier pattern left here, or the name without the dot would be lost.
                    if ((!sec && b == '.' && OnlyStarsFrom(p, i + k + 1)) ||
                        b != static_cast<unsigned char>(n->text[k])) {
                        split = true;
                        break;
                    }
                    sec = !sec && IsLead(b);
                    ++k;
                }
                if (split) Split(n, k, sec);
                i += k;
                second = sec;
            }

            // Step 2: what follows the text.
            if (i >= p.size()) {
                n->isFinal = true;
                return;
            }
            unsigned char b = At(p, i);
            if (!second && b == '*') {
                size_t j = i;
                while (j < p.size() && p[j] == '*') ++j;
                if (j < p.size() && p[j] == '?') {
                    // "*?" means "?*": go on at anyChar with "*" and what followed the "?".
                    std::string next = "*";
                    next.append(p.substr(j + 1));
                    scratch.swap(next);
                    p = scratch;
                    i = 0;
                    n = n->anyChar ? Own(n->anyChar) : (n->anyChar = store.New());
                    second = false;
                    continue;
                }
                Node* run = n->anyRun ? Own(n->anyRun) : (n->anyRun = NewRun());
                i = j;
                if (i == p.size() || (p[i] == '.' && OnlyStarsFrom(p, i + 1))) {
                    run->isFinal = true;
                    n->isFinal = true;
                    return;
                }
                n = run;
                continue;  // its text is empty: straight to step 2
            }
            if (!second && b == '?') {
                n = n->anyChar ? Own(n->anyChar) : (n->anyChar = store.New());
                ++i;
                continue;
            }
            if (!second && b == '[') {
                Node* shared = InsertClass(n, p, i);
                if (shared == nullptr) return;
                n = shared;
                second = false;
                continue;
            }
            if (!second && b == '.' && OnlyStarsFrom(p, i + 1)) n->isFinal = true;
            Node* next = Branch(n, b, second);
            ++i;
            second = !second && IsLead(b);
            n = next;
        }
    }

    // A class "[...]" at n, p[i] being the "[". Every member continues through one slot: a
    // single byte (with its lower-case twin) at n, a double-byte character at the slot of its
    // second byte below the node of its lead byte. The empty slots all get one new node, which is
    // returned (p and i moved past the class) for the rest of the pattern to be inserted there.
    // Slots that already hold a node get the rest inserted once per distinct node, copied first
    // when slots outside the class share it. Null when nothing is left to do, and for a class
    // without its closing "]", which adds nothing.
    Node* InsertClass(Node* n, std::string_view& p, size_t& i) {
        size_t first = i + 1;
        if (first >= p.size()) return nullptr;
        size_t e = first + (IsLead(At(p, first)) ? 2 : 1);
        while (e < p.size() && p[e] != ']') e += IsLead(At(p, e)) ? 2 : 1;
        if (e >= p.size()) return nullptr;
        const std::string_view set = p.substr(first, e - first);
        const std::string_view rest = p.substr(e + 1);

        struct Slot {
            Node* parent;
            unsigned char byte;
        };
        std::vector<Slot> slots;
        auto add = [&slots](Node* parent, unsigned char byte) {
            for (const Slot& s : slots)
                if (s.parent == parent && s.byte == byte) return;  // a member named twice
            slots.push_back({parent, byte});
        };
        for (size_t m = 0; m < set.size();) {
            unsigned char c = At(set, m);
            if (IsLead(c)) {
                add(LeadNode(n, c), At(set, m + 1));
                m += 2;
                continue;
            }
            unsigned lo = c, hi = c;
            bool range = false;
            if (m + 2 < set.size() && set[m + 1] == '-') {
                unsigned char d = At(set, m + 2);
                range = (IsDigit(c) && IsDigit(d) && d >= c) || (IsUpper(c) && d >= c && d <= 'Z');
                if (range) hi = d;
            }
            m += range ? 3 : 1;
            for (unsigned v = lo; v <= hi; ++v) {
                unsigned char mb = static_cast<unsigned char>(v);
                add(n, mb);
                if (IsUpper(mb)) add(n, Lower(mb));
            }
        }

        Node* shared = nullptr;
        std::vector<Node*> existing;
        for (const Slot& s : slots) {
            Node* slot = s.parent->branch[s.byte];
            if (slot == nullptr) {
                if (shared == nullptr) {
                    shared = store.New();
                    shared->refCount = 0;
                }
                s.parent->branch.Set(s.byte, shared);
                ++shared->refCount;
                s.parent->hasBranch = true;
            } else if (slot != shared &&
                       std::find(existing.begin(), existing.end(), slot) == existing.end()) {
                existing.push_back(slot);
            }
        }
        for (Node* old : existing) {
            std::int32_t held = 0;
            for (const Slot& s : slots) held += s.parent->branch[s.byte] == old;
            Node* target = old;
            if (old->refCount > held) {
                target = Clone(old);
                for (const Slot& s : slots) {
                    if (s.parent->branch[s.byte] != old) continue;
                    s.parent->branch.Set(s.byte, target);
                    ++target->refCount;
                    --old->refCount;
                }
            }
            Insert(target, rest);
        }
        if (shared == nullptr) return nullptr;
        p = rest;
        i = 0;
        return shared;
    }

    // The node below the slot of lead byte L at n, private to it, with an empty text, so that
    // its branch slots are indexed by second bytes.
    Node* LeadNode(Node* n, unsigned char lead) {
        Node* node = Branch(n, lead, false);
        if (!node->hasText) {
            SetText(store, node, "");
            node->endsMidChar = true;
        } else if (node->length > 0) {
            Split(node, 0, true);
        }
        return node;
    }
};

// ---- Matching ----

// The first character position from q on (before limit) whose byte has a branch, or limit, for
// an anyRun node without a table. A loop of its own, so that it keeps its few values in registers
// while the search that calls it holds many.
[[gnu::noinline]] size_t NextBranch(const FileNameMatchBranches& branch, const unsigned char* text,
                                    size_t q, size_t limit) {
    // The step is worked out rather than looked up: a table load would lengthen the chain from
    // one position to the next, which is all this loop waits for.
    while (q < limit && !branch.Has(text[q])) q += 1 + IsLead(text[q]);
    return q;
}

struct Matcher {
    const unsigned char* begin;
    const unsigned char* end;
    // For each numbered anyRun node: the smallest offset from which trying it has failed
    // entirely. Trying it again from there or later fails too, so a list with several "*" stays
    // polynomial on long names.
    std::array<std::int32_t, kMemoRuns> failedFrom;

    bool Match(const Node* n, const unsigned char* s) {
        for (;;) {
            bool second = n->startsMidChar;
            const auto* t = reinterpret_cast<const unsigned char*>(n->text.data());
            const std::int32_t len = n->length;
            if (end - s < len) return false;
            for (std::int32_t k = 0; k < len; ++k) {
                unsigned char c = s[k];
                if (!second && c >= 'a' && c <= 'z')
                    c = static_cast<unsigned char>(c - ('a' - 'A'));
                if (c != t[k]) return false;
                second = !second && IsLead(s[k]);
            }
            s += len;
            if (s == end) return n->isFinal;

            const unsigned char b = *s;
            const Node* next = n->branch[b];
            if (n->anyChar == nullptr && n->anyRun == nullptr) {
                if (next == nullptr) return false;
                n = next;
                ++s;
                continue;
            }
            if (next != nullptr && Match(next, s + 1)) return true;
            if (n->anyChar != nullptr) {
                const unsigned char* after = s + (IsLead(b) && s + 1 < end ? 2 : 1);
                if (n->anyRun == nullptr) {
                    n = n->anyChar;
                    s = after;
                    continue;
                }
                if (Match(n->anyChar, after)) return true;
            }
            return MatchRun(n->anyRun, s);
        }
    }

    // A "*" taking the run from s on: try every character position, then the whole rest.
    bool MatchRun(const Node* run, const unsigned char* s) {
        const std::int32_t at = static_cast<std::int32_t>(s - begin);
        const std::int32_t idx = run->runIndex;
        if (!run->hasBranch) return run->isFinal;  // "*" at the end of its patterns
        const unsigned char* stop = end;
        if (idx >= 0) {
            if (failedFrom[idx] <= at) return false;
            if (failedFrom[idx] != INT_MAX) stop = begin + failedFrom[idx];
        }
        // Offsets, since the step over a lead byte at the very end goes one past it.
        const size_t limit = static_cast<size_t>(stop - begin);
        if (FileNameMatchPhase* const* table = run->branch.Table()) {
            for (size_t q = static_cast<size_t>(at); q < limit; q += kCharBytes[begin[q]]) {
                if (const Node* next = table[begin[q]];
                    next != nullptr && Match(next, begin + q + 1))
                    return true;
            }
        } else {
            for (size_t q = NextBranch(run->branch, begin, static_cast<size_t>(at), limit);
                 q < limit; q = NextBranch(run->branch, begin, q + kCharBytes[begin[q]], limit)) {
                if (Match(run->branch[begin[q]], begin + q + 1)) return true;
            }
        }
        if (stop == end && run->isFinal) return true;
        if (idx >= 0) failedFrom[idx] = at;
        return false;
    }
};

[[gnu::flatten]] bool MatchTree(const Node* root, std::string_view text, std::int32_t runCount) {
    Matcher m;
    m.begin = reinterpret_cast<const unsigned char*>(text.data());
    m.end = m.begin + text.size();
    std::fill_n(m.failedFrom.begin(), std::min(runCount, kMemoRuns), INT_MAX);
    return m.Match(root, m.begin);
}

}  // namespace

// ---- Branch slots ----

struct FileNameMatchBranches::Wide {
    std::array<std::uint64_t, 4> bits{};  // bit b%64 of word b/64: byte b has a node
    std::array<std::uint8_t, 4> below{};  // nodes behind the bytes of the earlier words
    std::vector<FileNameMatchPhase*> nodes;
};

FileNameMatchPhase* FileNameMatchBranches::WideAt(unsigned char b) const {
    const unsigned w = b >> 6;
    const std::uint64_t word = wide_->bits[w];
    const std::uint64_t bit = std::uint64_t{1} << (b & 63);
    if ((word & bit) == 0) return nullptr;
    return wide_->nodes[wide_->below[w] + static_cast<unsigned>(CountBits(word & (bit - 1)))];
}

FileNameMatchPhase* const* FileNameMatchBranches::begin() const {
    switch (form_) {
        case Form::kInline:
            return inline_;
        case Form::kWide:
            return wide_->nodes.data();
        default:
            return many_;
    }
}

FileNameMatchPhase* const* FileNameMatchBranches::end() const {
    return begin() + (form_ == Form::kTable ? 256 : count_);
}

void FileNameMatchBranches::Collect(unsigned char* bytes, FileNameMatchPhase** nodes) const {
    unsigned k = 0;
    for (unsigned b = 0; b < 256 && k < count_; ++b) {
        if (FileNameMatchPhase* n = (*this)[static_cast<unsigned char>(b)]) {
            bytes[k] = static_cast<unsigned char>(b);
            nodes[k++] = n;
        }
    }
}

void FileNameMatchBranches::Store(const unsigned char* bytes, FileNameMatchPhase* const* nodes,
                                  unsigned count) {
    // Built apart and then moved in, so that an allocation that fails leaves the slots as they
    // were.
    FileNameMatchBranches fresh;
    fresh.wantTable_ = wantTable_;
    if (wantTable_ && count > 0) {
        fresh.many_ = new FileNameMatchPhase*[256]();
        fresh.form_ = Form::kTable;
        for (unsigned k = 0; k < count; ++k) fresh.many_[bytes[k]] = nodes[k];
    } else if (count > kListSlots) {
        fresh.wide_ = new Wide;
        fresh.form_ = Form::kWide;
        fresh.wide_->nodes.assign(nodes, nodes + count);
        for (unsigned k = 0; k < count; ++k)
            fresh.wide_->bits[bytes[k] >> 6] |= std::uint64_t{1} << (bytes[k] & 63);
        for (unsigned w = 1; w < 4; ++w)
            fresh.wide_->below[w] = static_cast<std::uint8_t>(fresh.wide_->below[w - 1] +
                                                              CountBits(fresh.wide_->bits[w - 1]));
    } else {
        for (unsigned k = 0; k < count; ++k) fresh.keys_ |= std::uint64_t{bytes[k]} << (8 * k);
        if (count > kInlineSlots) {
            fresh.many_ = new FileNameMatchPhase*[count];
            fresh.form_ = Form::kList;
            std::copy_n(nodes, count, fresh.many_);
        } else {
            fresh.inline_[0] = count > 0 ? nodes[0] : nullptr;
        }
    }
    fresh.count_ = static_cast<std::uint16_t>(count);
    *this = std::move(fresh);
}

void FileNameMatchBranches::Free() {
    if (form_ == Form::kList || form_ == Form::kTable) delete[] many_;
    if (form_ == Form::kWide) delete wide_;
    form_ = Form::kInline;
    inline_[0] = nullptr;
    count_ = 0;
    keys_ = 0;
}

FileNameMatchBranches::FileNameMatchBranches(const FileNameMatchBranches& other)
    : wantTable_(other.wantTable_) {
    unsigned char bytes[256];
    FileNameMatchPhase* nodes[256];
    other.Collect(bytes, nodes);
    Store(bytes, nodes, other.count_);
}

FileNameMatchBranches& FileNameMatchBranches::operator=(const FileNameMatchBranches& other) {
    if (this != &other) *this = FileNameMatchBranches(other);
    return *this;
}

FileNameMatchBranches::FileNameMatchBranches(FileNameMatchBranches&& other) noexcept
    : inline_{nullptr} {
    *this = std::move(other);
}

FileNameMatchBranches& FileNameMatchBranches::operator=(FileNameMatchBranches&& other) noexcept {
    if (this == &other) return *this;
    Free();
    keys_ = other.keys_;
    count_ = other.count_;
    form_ = other.form_;
    wantTable_ = other.wantTable_;
    switch (form_) {
        case Form::kInline:
            inline_[0] = other.inline_[0];
            break;
        case Form::kWide:
            wide_ = other.wide_;
            break;
        default:
            many_ = other.many_;
            break;
    }
    other.form_ = Form::kInline;  // the lists now belong here; the wish for a table stays
    other.Free();
    return *this;
}

void FileNameMatchBranches::Set(unsigned char b, FileNameMatchPhase* node) {
    if (form_ == Form::kTable) {
        count_ = static_cast<std::uint16_t>(count_ + (node != nullptr) - (many_[b] != nullptr));
        many_[b] = node;
        return;
    }
    unsigned char bytes[257];
    FileNameMatchPhase* nodes[257];
    Collect(bytes, nodes);
    unsigned count = count_;
    const unsigned at = static_cast<unsigned>(std::lower_bound(bytes, bytes + count, b) - bytes);
    const bool there = at < count && bytes[at] == b;
    if (there && node != nullptr) {
        if (form_ == Form::kWide) {
            wide_->nodes[at] = node;
        } else {
            (form_ == Form::kInline ? inline_ : many_)[at] = node;
        }
        return;
    }
    if (!there && node == nullptr) return;
    if (there) {
        std::copy(bytes + at + 1, bytes + count, bytes + at);
        std::copy(nodes + at + 1, nodes + count, nodes + at);
        --count;
    } else {
        std::copy_backward(bytes + at, bytes + count, bytes + count + 1);
        std::copy_backward(nodes + at, nodes + count, nodes + count + 1);
        bytes[at] = b;
        nodes[at] = node;
        ++count;
    }
    // Built anew in the form that fits: while a list is compiled that copies at most 256
    // pointers, and nothing after.
    Store(bytes, nodes, count);
}

void FileNameMatchBranches::Clear() {
    Free();
}

void FileNameMatchBranches::KeepTable() {
    if (wantTable_) return;
    wantTable_ = true;
    unsigned char bytes[256];
    FileNameMatchPhase* nodes[256];
    Collect(bytes, nodes);
    const unsigned count = count_;
    Store(bytes, nodes, count);
}

void FileNameMatchBranches::DropTable() {
    if (!wantTable_) return;
    wantTable_ = false;
    unsigned char bytes[256];
    FileNameMatchPhase* nodes[256];
    Collect(bytes, nodes);
    const unsigned count = count_;
    Store(bytes, nodes, count);
}

std::size_t FileNameMatchBranches::HeapBytes() const {
    switch (form_) {
        case Form::kList:
            return count_ * sizeof(FileNameMatchPhase*);
        case Form::kTable:
            return 256 * sizeof(FileNameMatchPhase*);
        case Form::kWide:
            return sizeof(Wide) + wide_->nodes.capacity() * sizeof(FileNameMatchPhase*);
        default:
            return 0;
    }
}

// ---- Pattern text helpers ----

std::string NormalizePattern(std::string_view text, bool upperCase) {
    text = text.substr(0, text.find('\0'));
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char b = At(text, i);
        if (IsLead(b)) {
            if (i + 1 < text.size()) {
                out += text[i];
                out += text[++i];
            }
            continue;
        }
        if (b >= 'a' && b <= 'z') {
            out += static_cast<char>(upperCase ? b - ('a' - 'A') : b);
        } else {
            out += text[i];
        }
    }
    return out;
}

size_t FindLastChar(std::string_view text, char c) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c) found = i;
        if (IsLead(At(text, i))) ++i;
    }
    return found;
}

std::optional<std::string> LiteralPattern(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = At(text, i);
        if (IsLead(b)) {
            // Code page 932's second bytes: 0x40-0x7E and 0x80-0xFC. "[", "\" and "]" are among
            // them and stay as they are: the matcher never reads a second byte as a wildcard.
            if (i + 1 >= text.size()) return std::nullopt;
            const unsigned char second = At(text, i + 1);
            if (second < 0x40 || second == 0x7F || second > 0xFC) return std::nullopt;
            out += text[i];
            out += text[++i];
            continue;
        }
        switch (b) {
            case ';':
            case '\0':
            case '\r':
            case '\n':
                return std::nullopt;
            case '[':
            case '*':
            case '?':
                // A set of one member: its first character always belongs to it, so "[[]" is no
                // nested set, and the "]" right after it closes it.
                out += '[';
                out += static_cast<char>(b);
                out += ']';
                break;
            default:
                out += static_cast<char>(b);
        }
    }
    return out;
}

std::string LongFormOfPathPattern(std::string_view pattern, std::string_view asTyped) {
    bool wild = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*' || pattern[i] == '?') wild = true;
        if (IsLead(At(pattern, i))) ++i;
    }
    if (!wild) {
        if (auto whole = platform::LongPathName(asTyped)) return NormalizePattern(*whole);
    }
    size_t cut = FindLastChar(pattern, platform::kPathSeparator);
    if (cut == std::string_view::npos) return std::string(pattern);
    if (auto folder = platform::LongPathName(asTyped.substr(0, cut))) {
        std::string out = NormalizePattern(*folder);
        out.append(pattern.substr(cut));
        return out;
    }
    if constexpr (platform::kHasDriveLetters) {
        const char sep = platform::kPathSeparator;
        if (!pattern.empty() && pattern[0] == sep && (pattern.size() < 2 || pattern[1] != sep))
            return "?:" + std::string(pattern);
    }
    return std::string(pattern);
}

// ---- FileNameMatch ----

FileNameMatch::FileNameMatch()
    : storage(std::make_unique<Storage>()),
      nameTree(storage->New()),
      pathTree(storage->New()),
      folderNameTree(storage->New()),
      folderPathTree(storage->New()) {}

FileNameMatch::~FileNameMatch() = default;

bool FileNameMatch::AddPatterns(std::string_view list) {
    const std::string upper = NormalizePattern(list);
    // The list with its letter case kept, for the lookup of path patterns only: a list of names
    // (the usual one, and up to a job file's size) needs no second copy.
    std::string asTyped;
    bool haveTyped = false;
    Builder builder{*storage, runCount};
    size_t start = 0;
    for (size_t i = 0; i <= upper.size(); ++i) {
        bool cut = i == upper.size() || upper[i] == ';';
        if (!cut) {
            if (IsLead(At(upper, i))) ++i;
            continue;
        }
        if (i == upper.size() && i == start) break;  // a ";" at the end adds nothing
        std::string_view item = std::string_view(upper).substr(start, i - start);
        const size_t itemStart = start;
        start = i + 1;
        // A separator at the end names a folder: "sub/" is the folder sub, never a file.
        bool folderOnly = false;
        while (!item.empty() && FindLastChar(item, platform::kPathSeparator) == item.size() - 1) {
            item.remove_suffix(1);
            folderOnly = true;
        }
        if (folderOnly && item.empty()) continue;  // a root is never tested
        if (FindLastChar(item, platform::kPathSeparator) == std::string_view::npos) {
            builder.Insert(folderOnly ? folderNameTree : nameTree, item);
        } else {
            if (!haveTyped) {
                asTyped = NormalizePattern(list, false);
                haveTyped = true;
            }
            // Both normalized texts hold the same characters at the same places.
            const std::string_view typed = std::string_view(asTyped).substr(itemStart, item.size());
            builder.Insert(folderOnly ? folderPathTree : pathTree,
                           LongFormOfPathPattern(item, typed));
        }
    }
    return true;
}

std::size_t FileNameMatch::HeldBytes() const {
    std::unordered_set<const Node*> seen;
    std::vector<const Node*> pending{nameTree, pathTree, folderNameTree, folderPathTree};
    std::size_t bytes = storage->Bytes();
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        if (n == nullptr || !seen.insert(n).second) continue;
        bytes += n->branch.HeapBytes();
        pending.push_back(n->anyRun);
        pending.push_back(n->anyChar);
        for (const Node* b : n->branch) pending.push_back(b);
    }
    return bytes;
}

bool FileNameMatch::MatchName(std::string_view name) const {
    return MatchTree(nameTree, name, runCount);
}

bool FileNameMatch::MatchPath(std::string_view path) const {
    return MatchTree(pathTree, path, runCount);
}

bool FileNameMatch::MatchFolderName(std::string_view name) const {
    return MatchName(name) || MatchTree(folderNameTree, name, runCount);
}

bool FileNameMatch::MatchFolderPath(std::string_view path) const {
    return MatchPath(path) || MatchTree(folderPathTree, path, runCount);
}

}  // namespace molk
