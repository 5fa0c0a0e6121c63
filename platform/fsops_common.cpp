// What every platform shares of fsops.h. The system files (fsops.cpp, fsops_win.cpp) keep the
// folder and volume calls.
#include "platform/fsops.h"

namespace molk::platform {

bool LookUpFile(int folderFd, const char* name, ExistingFile& out) {
    out = ExistingFile{};
    if (!LookUpDestination(folderFd, name, out.seen)) return false;
    out.lastWriteTime = FileTimeFromUnix(out.seen.mtimeSeconds, out.seen.mtimeNanoseconds);
    return true;
}

std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    if (__builtin_mul_overflow(a, b, &product) || product > kSaturated) return kSaturated;
    return product;
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum) || sum > kSaturated) return kSaturated;
    return sum;
}

}  // namespace molk::platform
