#pragma once
// Whether a found file is copied to its destination, and with which status: one decision for the
// run and for the dry run, so that the dry run says what the run then does.
#include <cstdint>

#include "platform/dirlist.h"
#include "platform/filetime.h"
#include "platform/fsops.h"

namespace molk {

enum class CopyStatus : std::uint8_t;

struct DestinationDecision {
    bool copy = false;             // copied (or, for kWriteFailed, failed without a try)
    bool failed = false;           // not copied, and that is a failure: status and reason say why
    CopyStatus status{};           // the record's status when copy or failed
    int reason = 0;                // the errno of a failure
    bool replaceReadOnly = false;  // the destination is read-only because its source is
};

// The decision for a source file (as listed) and what is at its destination name. `exists`
// false: nothing is there. `step` is the step of times the destination keeps (0: not known),
// `now` the clock. Up to date is same size and a destination time not older than the source's
// at that step; a destination time in the future proves nothing, and a size that differs always
// means another content. A destination its owner may not write is replaced only when the source
// is read-only too (the copy took the source's bits); one the user closed is a write failure.
DestinationDecision DecideDestination(const platform::FileData& source, bool exists,
                                      const platform::ExistingFile& destination,
                                      platform::FILETIME step, bool overwrite,
                                      platform::FILETIME now);

// Whether a time lies more than a day ahead of the clock, which deserves a word to the user.
bool FarInTheFuture(platform::FILETIME time, platform::FILETIME now);

}  // namespace molk
