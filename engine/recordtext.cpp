/*
 * Makes and frees the owned blocks behind RecordText and streams its text.
 */
#include "engine/recordtext.h"

#include <ostream>
#include <stdexcept>

namespace molk {

const char* RecordText::MakeOwned(std::string_view text) {
    if (text.size() > kMaxLength) throw std::length_error("RecordText: text too long");
    char* block = new char[kLongPrefix + text.size()];
    return WriteAt(block, text, kOwnedMarker);
}

// An owned block starts before its text, so delete[] steps back over the prefix.
void RecordText::Reset(const char* p) noexcept {
    if (Owned()) delete[] (p_ - kLongPrefix);
    p_ = p != nullptr ? p : EmptyBytes();
}

std::ostream& operator<<(std::ostream& out, const RecordText& text) {
    return out << text.view();
}

}  // namespace molk
