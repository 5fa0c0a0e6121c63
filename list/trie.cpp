#include "list/trie.h"

#include <cassert>

#include "engine/filerlib.h"

namespace molk {
namespace {

bool IsAsciiLetter(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
bool IsLowerAsciiLetter(unsigned char b) {
    return b >= 'a' && b <= 'z';
}

}  // namespace

Trie::Trie(bool exactCase) : exactCase_(exactCase) {
    next_[0].value = nullptr;
    for (size_t b = 1; b < next_.size(); ++b) next_[b].child = nullptr;
}

Trie::~Trie() {
    for (size_t b = 1; b < next_.size(); ++b) {
        if (!exactCase_ && IsLowerAsciiLetter(static_cast<unsigned char>(b))) continue;
        delete next_[b].child;
    }
}

void Trie::Insert(std::string_view key, void* value) {
    // Decided once for the whole key: nodes made below a lead byte are exact-case, yet the
    // letters after the trail byte still fold.
    const bool fold = !exactCase_;
    bool afterLead = false;
    Trie* node = this;
    for (char c : key) {
        const auto b = static_cast<unsigned char>(c);
        assert(b != 0 && "slot 0 holds the value");
        Slot& slot = node->next_[b];
        if (slot.child == nullptr) {
            const bool childExact = !fold || (IsTableLeadByte(b) && !afterLead);
            slot.child = new Trie(childExact);
        }
        if (fold) {
            if (afterLead) {
                afterLead = false;  // b was a trail byte: its case is part of the character
            } else if (IsTableLeadByte(b)) {
                afterLead = true;
            } else if (IsAsciiLetter(b)) {
                node->next_[b ^ 0x20].child = slot.child;
            }
        }
        node = slot.child;
    }
    node->next_[0].value = value;
}

void* Trie::Find(std::string_view key) const {
    const Trie* node = this;
    for (char c : key) {
        node = node->next_[static_cast<unsigned char>(c)].child;
        if (node == nullptr) return nullptr;
    }
    return node->next_[0].value;
}

}  // namespace molk
