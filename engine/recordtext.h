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
// Layout of the bytes referred to: the text, with no terminating zero, after a length. A text of
// a store shorter than 128 bytes (nearly every name and folder) has a one-byte length below 0x80;
// any other text a 32-bit length followed by a marker byte (0x80, or 0xC0 when the RecordText owns
// the bytes). Threads: a RecordText is written before its record is published and only read
// afterwards.
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace molk {

class RecordText {
  public:
    // The longest text a RecordText can hold.
    static constexpr std::size_t kMaxLength = 0x7fffffffu;
    // The bytes a store spends on a text of that length, its characters included.
    static constexpr std::size_t StoredSize(std::size_t length) noexcept {
        return (length < kShortLimit ? 1 : kLongPrefix) + length;
    }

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

    // Writes a text (at most kMaxLength bytes) in the store's layout at `at`, which has room for
    // StoredSize(text.size()) bytes, and returns a RecordText that refers to it (valid while the
    // store keeps the bytes).
    static RecordText StoreAt(char* at, std::string_view text) noexcept {
        return RecordText(WriteAt(at, text, kLongMarker), 0);
    }

    // The text that StoreAt wrote, from the data() of what it returned (the store keeps it).
    static RecordText AtStored(const char* data) noexcept { return RecordText(data, 0); }

    std::size_t size() const noexcept {
        const auto tag = static_cast<unsigned char>(p_[-1]);
        if (tag < kShortLimit) return tag;
        std::uint32_t length;
        std::memcpy(&length, p_ - kLongPrefix, sizeof length);
        return length;
    }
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

    friend std::string operator+(const RecordText& a, std::string_view b) {
        return Joined(a.view(), b);
    }
    friend std::string operator+(std::string_view a, const RecordText& b) {
        return Joined(a, b.view());
    }
    friend std::string operator+(const RecordText& a, const RecordText& b) {
        return Joined(a.view(), b.view());
    }

  private:
    static constexpr std::size_t kShortLimit = 0x80;
    static constexpr std::size_t kLongPrefix = sizeof(std::uint32_t) + 1;
    static constexpr unsigned char kLongMarker = 0x80;
    static constexpr unsigned char kOwnedMarker = 0xC0;

    RecordText(const char* p, int) noexcept : p_(p) {}
    static const char* EmptyBytes() noexcept {
        static constexpr char empty[1] = {};
        return empty + 1;
    }
    // Writes length and text at `at`; returns where the text begins. A text of an owned copy
    // always has the long form, which carries the owner's marker.
    static char* WriteAt(char* at, std::string_view text, unsigned char marker) noexcept {
        const auto length = static_cast<std::uint32_t>(text.size());
        char* p;
        if (length < kShortLimit && marker == kLongMarker) {
            at[0] = static_cast<char>(length);
            p = at + 1;
        } else {
            std::memcpy(at, &length, sizeof length);
            at[sizeof length] = static_cast<char>(marker);
            p = at + kLongPrefix;
        }
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        return p;
    }
    static std::string Joined(std::string_view a, std::string_view b) {
        std::string s;
        s.reserve(a.size() + b.size());
        s.append(a).append(b);
        return s;
    }
    bool Owned() const noexcept { return static_cast<unsigned char>(p_[-1]) == kOwnedMarker; }
    static const char* MakeOwned(std::string_view text);
    void Reset(const char* p) noexcept;

    const char* p_;
};

std::ostream& operator<<(std::ostream& out, const RecordText& text);

}  // namespace molk
