/*
 * Switches on three codes of the copy and returns string literals, which callers must not free;
 * any other code, zero included, yields nullptr.
 */
#include "platform/copy_reason.h"

#include "platform/copyfile.h"

namespace molk::platform {

const char* CopyReasonUtf8(int error) {
    switch (error) {
        case kErrorChangedWhileCopied:
            return "コピー中に変更されました";
        case kErrorCopyInterrupted:
            return "コピーを中断しました";
        case kErrorNameCaseCollision:
            return "同じ名前のファイルがコピー先にあります";
        default:
            return nullptr;
    }
}

}  // namespace molk::platform
