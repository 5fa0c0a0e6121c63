#include "engine/destination_decision.h"

#include <cerrno>

#include "engine/run_worker.h"
#include "engine/time_window.h"

namespace molk {
namespace {

constexpr platform::FILETIME kOneSecond = platform::kFileTimeUnitsPerSecond;

// Whether the source is later than the destination at the step of times the destination keeps.
// An unknown step (a dry run, which may not probe) takes a destination time of whole seconds in
// the source's second for the same time cut to seconds.
bool SourceIsLater(platform::FILETIME source, platform::FILETIME destination,
                   platform::FILETIME step) {
    if (source <= destination) return false;
    if (step > 1) return source / step > destination / step;
    if (step == 0 && destination % kOneSecond == 0)
        return source / kOneSecond > destination / kOneSecond;
    return true;
}

// The same times at the step the destination keeps.
bool SameTime(platform::FILETIME source, platform::FILETIME destination, platform::FILETIME step) {
    return !SourceIsLater(source, destination, step) && !SourceIsLater(destination, source, step);
}

}  // namespace

bool FarInTheFuture(platform::FILETIME time, platform::FILETIME now) {
    return now != 0 && time > now && time - now > kOneDay;
}

DestinationDecision DecideDestination(const platform::FileData& source, bool exists,
                                      const platform::ExistingFile& destination,
                                      platform::FILETIME step, bool overwrite,
                                      platform::FILETIME now) {
    DestinationDecision d;
    if (!exists) {
        d.copy = true;
        d.status = CopyStatus::kNew;
        return d;
    }
    const platform::DestinationSeen& seen = destination.seen;
    if (seen.otherCase) {
        // Another source file's copy (or an older spelling) under the name in another case.
        d.failed = true;
        d.status = CopyStatus::kWriteFailed;
        d.reason = platform::kErrorNameCaseCollision;
        return d;
    }
    if (!seen.IsRegular()) {
        // A folder, a link or a device at the name is never replaced.
        d.failed = true;
        d.status = CopyStatus::kWriteFailed;
        d.reason = (seen.mode & 0170000) == 0040000 ? EISDIR : EEXIST;
        return d;
    }
    // A destination name that is the source file itself (a hard link, or the target of a source
    // link) is its own copy: up to date, whatever overwrite says.
    if (seen.device == source.device && seen.inode == source.inode) return d;
    const platform::FILETIME there = destination.lastWriteTime;
    if (seen.size != source.size || SourceIsLater(source.lastWriteTime, there, step) ||
        (now != 0 && there > now && !SameTime(source.lastWriteTime, there, step)))
        d.status = CopyStatus::kUpdated;
    else if (overwrite)
        d.status = CopyStatus::kOverwritten;
    else
        return d;  // up to date
    if (!seen.OwnerMayWrite()) {
        if ((source.attributes & platform::kAttrReadOnly) == 0) {
            d.failed = true;
            d.status = CopyStatus::kWriteFailed;
            d.reason = EACCES;
            return d;
        }
        d.replaceReadOnly = true;
    }
    d.copy = true;
    return d;
}

}  // namespace molk
