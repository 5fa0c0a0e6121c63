#include "engine/recordtext.h"

#include <ostream>
#include <stdexcept>

namespace molk {

const char* RecordText::MakeOwned(std::string_view text) {
    if (text.size() > kMaxLength) throw std::length_error("RecordText: text too long");
    char* block = new char[kOverhead + text.size()];
    const std::uint32_t word = static_cast<std::uint32_t>(text.size()) | kOwnedBit;
    std::memcpy(block, &word, sizeof word);
    if (!text.empty()) std::memcpy(block + kOverhead, text.data(), text.size());
    return block + kOverhead;
}

void RecordText::Reset(const char* p) noexcept {
    if (Owned()) delete[] (p_ - kOverhead);
    p_ = p != nullptr ? p : EmptyBytes();
}

std::ostream& operator<<(std::ostream& out, const RecordText& text) {
    return out << text.view();
}

}  // namespace molk
