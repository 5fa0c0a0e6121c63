#pragma once
// Trie: byte-string keys (code page 932 text) mapped to values, with optional ASCII case folding.
//
// A folding trie treats A-Z and a-z as equal wherever they stand for themselves, never where the
// byte is the second byte of a double-byte character (lead bytes 0x81-0x9F and 0xE0-0xFF). The
// folding is paid for at insertion: the upper- and lower-case edge of a letter lead to one node,
// so Find just follows bytes and allocates nothing.
//
// Values are references the trie does not own: replacing or destroying never releases them.
// One thread at a time; there is no removal of a key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace molk {

class Trie {
  public:
    // exactCase set: no folding (this node and every node made below it keep letters apart).
    explicit Trie(bool exactCase);
    // Releases every node below; each node is released once, the stored values never.
    ~Trie();
    Trie(const Trie&) = delete;
    Trie& operator=(const Trie&) = delete;

    // Stores value under key, replacing (not releasing) a value stored there before. The empty
    // key stores it in the root. A key never holds the byte 0. Makes one node per new key byte.
    void Insert(std::string_view key, void* value);
    // The value stored under key, or null. Allocates nothing; per key byte it scans the edges
    // of one node (a handful for the nodes of an extension).
    void* Find(std::string_view key) const;

    // Nodes held, the root included.
    std::size_t NodeCount() const { return nodes_.size(); }
    // Bytes of heap and object the trie holds for its nodes and edges (reserved room included).
    std::size_t MemoryBytes() const;

  private:
    // A node stores only the edges it has. An edge matches byte b when (b | mask) == byte: mask
    // 0x20 (byte then the lower-case letter) is the folded letter edge, which stands for both
    // the upper- and the lower-case edge of that letter, so the node they share has one owner.
    // A node with one edge keeps it inline (the common case: every byte of a long unique key);
    // a node with a few keeps them in a block of edges_ whose room is the next power of two; a
    // node with many (the root of a cache of extensions) has a table of a child per byte, both
    // cases of a folded letter filled, so that the first byte of a lookup costs no scan.
    struct Edge {
        std::uint32_t child;  // index into nodes_; in a free block, the next free block
        std::uint8_t byte;
        std::uint8_t mask;
    };
    struct Node {
        void* value = nullptr;  // the value of the key ending here
        std::uint32_t ref = 0;  // one edge: its child; a few: the first edge of the block;
                                // many: the index of the table
        std::uint8_t count = 0;
        std::uint8_t byte = 0;  // the inline edge, when count is 1
        std::uint8_t mask = 0;
        bool exactCase = false;  // letters of the edges below this node do not fold
    };
    static_assert(sizeof(Edge) == 8 && sizeof(Node) == 16, "an edge or a node grew");
    // The root is node 0 and never a child, so child 0 means "none".
    static constexpr std::uint32_t kNone = 0;
    // From this many edges on, a node has a table (and blocks hold at most kTableFrom - 1).
    static constexpr unsigned kTableFrom = 9;
    // Free blocks by room: room 2^(k+1) at index k, up to room 8.
    static constexpr int kRoomClasses = 3;
    using Table = std::array<std::uint32_t, 256>;

    std::uint32_t ChildOf(const Node& node, unsigned char b) const;
    void AddEdge(std::uint32_t node, Edge edge);
    std::uint32_t TakeBlock(int roomClass);
    void FreeBlock(std::uint32_t block, int roomClass);
    static void SetInTable(Table& table, const Edge& edge);

    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<Table> tables_;
    std::uint32_t freeBlocks_[kRoomClasses];
};

}  // namespace molk
