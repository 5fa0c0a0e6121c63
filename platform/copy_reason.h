#pragma once
// The texts of the copy's own reasons (kErrorChangedWhileCopied and the like), which are no
// errno values and so have no text of the system's; ErrorText of both systems asks here first.

namespace molk::platform {

// The UTF-8 text of one of the copy's own reasons, or nullptr for an errno value.
const char* CopyReasonUtf8(int error);

}  // namespace molk::platform
