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
#include <string_view>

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
    // The value stored under key, or null. One slot access per key byte.
    void* Find(std::string_view key) const;

  private:
    // Slot 0 holds the value of the key ending here; slots 1-255 the child reached by that byte.
    // In a node without exactCase, the slot of a lower-case letter shares the child of the
    // upper-case slot, and that child is owned through the upper-case slot only.
    union Slot {
        Trie* child;
        void* value;
    };

    std::array<Slot, 256> next_;
    bool exactCase_;
};

}  // namespace molk
