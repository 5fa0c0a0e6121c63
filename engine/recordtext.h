#pragma once
// The text of a listed record (its name or its folder): eight bytes that refer to bytes kept
// elsewhere, so that a run of millions of records holds each name once and each folder text once
// per folder.
//
// A RecordText either refers to text in a store that outlives it (the run's result queue keeps
// the texts of its records in blocks it owns and frees them together with the records), or, when
// it is assigned a text (a record made outside a run, as tests and tools make them), owns a copy
// of its own. Both read the same way: as a std::string_view, or as a std::string where one is
// wanted. Two texts of the same store that refer to the same bytes are the same text object
// (SameText), which lets a comparison of two records of one folder skip the bytes.
//
// Layout of the bytes referred to: a 32-bit length (bit 31: the text owns them), then the text,
// with no terminating zero. Threads: a RecordText is written before its record is published and
// only read afterwards.
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace molk {

class RecordText {
  public:
    // Bytes a store spends on a text besides its characters.
    static constexpr std::size_t kOverhead = sizeof(std::uint32_t);
    // The longest text a RecordText can hold.
    static constexpr std::size_t kMaxLength = 0x7fffffffu;

    RecordText() noexcept : p_(EmptyBytes()) {}
    // An own copy of the text.
    explicit RecordText(std::string_view text) : p_(MakeOwned(text)) {}
    RecordText(const RecordText& other) : p_(other.Owned() ? MakeOwned(other.view()) : other.p_) {}
    RecordText(RecordText&& other) noexcept : p_(other.p_) { other.p_ = EmptyBytes(); }
    RecordText& operator=(const RecordText& other) {
        if (this != &other) Reset(other.Owned() ? MakeOwned(other.view()) : other.p_);
        return *this;
    }
    RecordText& operator=(RecordText&& other) noexcept {
        if (this != &other) {
            Reset(other.p_);
            other.p_ = EmptyBytes();
        }
        return *this;
    }
    // Takes an own copy of the text.
    RecordText& operator=(std::string_view text) {
        Reset(MakeOwned(text));
        return *this;
    }
    ~RecordText() { Reset(nullptr); }

    // Writes a text in the store's layout at `at`, which has room for kOverhead + text.size()
    // bytes, and returns a RecordText that refers to it (valid while the store keeps the bytes).
    static RecordText StoreAt(char* at, std::string_view text) noexcept {
        const auto length = static_cast<std::uint32_t>(text.size());
        std::memcpy(at, &length, sizeof length);
        if (!text.empty()) std::memcpy(at + kOverhead, text.data(), text.size());
        return RecordText(at + kOverhead, 0);
    }

    std::size_t size() const noexcept { return Word() & kMaxLength; }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return p_; }
    const char* begin() const noexcept { return p_; }
    const char* end() const noexcept { return p_ + size(); }
    char operator[](std::size_t i) const noexcept { return p_[i]; }
    std::string_view view() const noexcept { return std::string_view(p_, size()); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
    std::size_t rfind(char c, std::size_t from = std::string_view::npos) const noexcept {
        return view().rfind(c, from);
    }

    // The very same bytes (two records of one folder from one store; two empty texts).
    bool SameText(const RecordText& other) const noexcept { return p_ == other.p_; }

    friend bool operator==(const RecordText& a, const RecordText& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const RecordText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const RecordText& a, const char* b) noexcept { return a.view() == b; }

  private:
    static constexpr std::uint32_t kOwnedBit = 0x80000000u;

    RecordText(const char* p, int) noexcept : p_(p) {}
    static const char* EmptyBytes() noexcept {
        static constexpr char empty[kOverhead + 1] = {};
        return empty + kOverhead;
    }
    std::uint32_t Word() const noexcept {
        std::uint32_t w;
        std::memcpy(&w, p_ - kOverhead, sizeof w);
        return w;
    }
    bool Owned() const noexcept { return (Word() & kOwnedBit) != 0; }
    static const char* MakeOwned(std::string_view text);
    void Reset(const char* p) noexcept;

    const char* p_;
};

std::ostream& operator<<(std::ostream& out, const RecordText& text);

}  // namespace molk
