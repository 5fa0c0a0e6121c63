/*
 * Settles, for the items and subfolders of a walk, whether to go on, pass over silently or report
 * an error. SetEntry loads an entry's lists and time bounds, which the const tests then only read.
 * The tests that touch the disk turn a stat or open result into a Verdict, and fill error from a
 * failed call so the caller can report it.
 */
#include "engine/walk_rules.h"

#include <cerrno>

#include "engine/walk_text.h"
#include "platform/path.h"

namespace molk {

bool WalkRules::SetEntry(const MolkEntry& entry) {
    selectMatch_ = std::make_unique<FileNameMatch>();
    selectMatch_->AddPatterns(entry.select);
    ignoreMatch_ = std::make_unique<FileNameMatch>();
    ignoreMatch_->AddPatterns(entry.ignore);
    // One separator anywhere in the ignore text is enough, so "*.o;sub/" sets this too. While it
    // is false, the name tests skip matching the walk path.
    ignoreHasPaths_ = entry.ignore.find(platform::kPathSeparator) != std::string::npos;
    // The second test runs only when the text does not parse as a window; the bounds then come
    // from SetWindow, which also recomputes everyTime_.
    const bool isWindow =
        ParseTimeWindow(entry.time, timeFrom_, timeTo_) || IsSinceLastSuccess(entry.time);
    everyTime_ = timeFrom_ == 0 && timeTo_ == kWidestTimeTo;
    modified_ = entry.modified != 0;
    return isWindow;
}

// The name tests dereference both lists unchecked, so none may run between this and the next
// SetEntry.
void WalkRules::EndEntry() {
    selectMatch_.reset();
    ignoreMatch_.reset();
}

WalkRules::Verdict WalkRules::LookAtKind(int folderFd, const char* native, platform::ItemKind& kind,
                                         platform::FileData& probe, int& error) {
    switch (platform::StatItem(folderFd, native, false, probe)) {
        case platform::StatKind::kFile:
            kind = platform::ItemKind::kFile;
            break;
        case platform::StatKind::kFolder:
            kind = platform::ItemKind::kFolder;
            break;
        case platform::StatKind::kOther:
            kind = platform::ItemKind::kLink;
            break;
        case platform::StatKind::kGone:
            // Read errno at once, before another call can overwrite it. ENOENT gives kPass, EACCES
            // gives kUnreadable.
            error = errno;
            return walk::IsGoneError(error) ? Verdict::kPass : Verdict::kUnreadable;
    }
    return Verdict::kTake;
}

WalkRules::Verdict WalkRules::LookAtFile(int folderFd, const char* native, bool isLink,
                                         platform::FileData& data, int& error) const {
    switch (platform::StatItem(folderFd, native, isLink, data)) {
        case platform::StatKind::kFile:
            break;
        case platform::StatKind::kGone:
            error = errno;
            return walk::IsGoneError(error) ? Verdict::kPass : Verdict::kUnreadable;
        // With isLink set, a link to a folder ends here.
        default:
            return Verdict::kPass;
    }
    return PassesTimeTest(data) ? Verdict::kTake : Verdict::kPass;
}

WalkRules::Verdict WalkRules::OpenSubfolder(int parentFd, const char* native, bool needIdentity,
                                            const std::vector<FolderId>& destinationRoots,
                                            platform::FileData& data, platform::UniqueFd& out,
                                            int& error) const {
    if (checkPseudo_) {
        if (platform::StatItem(parentFd, native, false, data) != platform::StatKind::kFolder)
            return Verdict::kPass;
        if (pseudoMounts_.Contains(data.device)) return Verdict::kPass;
    }
    platform::UniqueFd child;
    if (error = platform::OpenFolder(parentFd, native, child); error != 0)
        return walk::IsGoneError(error) ? Verdict::kPass : Verdict::kUnreadable;
    // Identity is read from the open descriptor, not the name, so the folder compared is the one
    // that will be walked even if the name is replaced meanwhile.
    if (needIdentity) {
        if (platform::StatOpenFolder(child.get(), data) != platform::StatKind::kFolder) {
            // Opened but not to be looked at (EIO, ESTALE): a tree left out is an error.
            error = errno != 0 ? errno : EIO;
            return Verdict::kUnreadable;
        }
        if (IsDestinationRoot(destinationRoots, FolderId{data.device, data.inode}))
            return Verdict::kPass;
    }
    // Only kTake hands over a descriptor; the earlier returns leave out untouched.
    out = std::move(child);
    return Verdict::kTake;
}

}  // namespace molk
