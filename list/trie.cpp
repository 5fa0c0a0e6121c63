#include "list/trie.h"

#include <bit>
#include <cassert>

#include "engine/paths.h"

namespace molk {
namespace {

bool IsAsciiLetter(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Block room 2^(k+1) for a node holding count edges (count >= 2).
int RoomClass(unsigned count) {
    return std::bit_width(count - 1) - 1;
}

constexpr std::uint32_t kNoBlock = UINT32_MAX;

}  // namespace

Trie::Trie(bool exactCase) {
    nodes_.emplace_back();
    nodes_[0].exactCase = exactCase;
    for (std::uint32_t& head : freeBlocks_) head = kNoBlock;
}

// Nodes and edges live in two arrays the trie owns: releasing them releases each node exactly
// once, whatever edges share it, and never a stored value.
Trie::~Trie() = default;

std::size_t Trie::MemoryBytes() const {
    return sizeof(*this) + nodes_.capacity() * sizeof(Node) + edges_.capacity() * sizeof(Edge) +
           tables_.capacity() * sizeof(Table);
}

std::uint32_t Trie::ChildOf(const Node& node, unsigned char b) const {
    if (node.count == 1) return (b | node.mask) == node.byte ? node.ref : kNone;
    if (node.count >= kTableFrom) return tables_[node.ref][b];
    if (node.count == 0) return kNone;
    const Edge* edge = &edges_[node.ref];
    for (unsigned i = 0; i < node.count; ++i) {
        if ((b | edge[i].mask) == edge[i].byte) return edge[i].child;
    }
    return kNone;
}

std::uint32_t Trie::TakeBlock(int roomClass) {
    std::uint32_t& head = freeBlocks_[roomClass];
    if (head != kNoBlock) {
        const std::uint32_t block = head;
        head = edges_[block].child;
        return block;
    }
    const auto block = static_cast<std::uint32_t>(edges_.size());
    edges_.resize(edges_.size() + (std::size_t{2} << roomClass));
    return block;
}

void Trie::FreeBlock(std::uint32_t block, int roomClass) {
    edges_[block].child = freeBlocks_[roomClass];
    freeBlocks_[roomClass] = block;
}

void Trie::SetInTable(Table& table, const Edge& edge) {
    table[edge.byte] = edge.child;
    if (edge.mask != 0) table[edge.byte & ~edge.mask] = edge.child;
}

void Trie::AddEdge(std::uint32_t index, Edge edge) {
    Node& node = nodes_[index];
    const unsigned count = node.count;
    node.count = static_cast<std::uint8_t>(count + 1);
    if (count == 0) {
        node.ref = edge.child;
        node.byte = edge.byte;
        node.mask = edge.mask;
    } else if (count >= kTableFrom) {
        SetInTable(tables_[node.ref], edge);
    } else if (count + 1 == kTableFrom) {  // the block is full and the last one: make a table
        const auto table = static_cast<std::uint32_t>(tables_.size());
        tables_.emplace_back();
        tables_.back().fill(kNone);
        for (unsigned i = 0; i < count; ++i) SetInTable(tables_.back(), edges_[node.ref + i]);
        SetInTable(tables_.back(), edge);
        FreeBlock(node.ref, RoomClass(count));
        node.ref = table;
    } else if (count == 1) {
        const Edge inline_{node.ref, node.byte, node.mask};
        const std::uint32_t block = TakeBlock(0);
        edges_[block] = inline_;
        edges_[block + 1] = edge;
        nodes_[index].ref = block;
    } else {
        if (std::has_single_bit(count)) {  // the block is full: move to one of twice the room
            const int roomClass = RoomClass(count);
            const std::uint32_t block = TakeBlock(roomClass + 1);
            for (unsigned i = 0; i < count; ++i) edges_[block + i] = edges_[node.ref + i];
            FreeBlock(node.ref, roomClass);
            node.ref = block;
        }
        edges_[node.ref + count] = edge;
    }
}

void Trie::Insert(std::string_view key, void* value) {
    // Decided once for the whole key: nodes made below a lead byte are exact-case, yet the
    // letters after the trail byte still fold.
    const bool fold = !nodes_[0].exactCase;
    bool afterLead = false;
    std::uint32_t node = 0;
    for (char c : key) {
        const auto b = static_cast<unsigned char>(c);
        assert(b != 0 && "a key never holds the byte 0");
        // Where the next byte is a trail byte the node is exact-case, and only there.
        assert(nodes_[node].exactCase == (!fold || afterLead));
        const bool foldHere = fold && !afterLead && IsAsciiLetter(b);
        if (fold) {
            if (afterLead) {
                afterLead = false;  // b was a trail byte: its case is part of the character
            } else if (IsTableLeadByte(b)) {
                afterLead = true;
            }
        }
        std::uint32_t child = ChildOf(nodes_[node], b);
        if (child == kNone) {
            child = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
            nodes_[child].exactCase = !fold || afterLead;
            // A letter that folds gets one edge for both cases, keyed by its lower case.
            const std::uint8_t mask = foldHere ? 0x20 : 0;
            AddEdge(node, Edge{child, static_cast<std::uint8_t>(b | mask), mask});
        }
        node = child;
    }
    nodes_[node].value = value;
}

void* Trie::Find(std::string_view key) const {
    const Node* node = nodes_.data();
    for (char c : key) {
        const std::uint32_t child = ChildOf(*node, static_cast<unsigned char>(c));
        if (child == kNone) return nullptr;
        node = &nodes_[child];
    }
    return node->value;
}

}  // namespace molk
