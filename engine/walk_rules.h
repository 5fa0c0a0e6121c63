#pragma once
// The walk's tests: which listed items a run takes, which folders it enters, and why it passes
// over the rest. Both forms of the walk call them, the single-threaded walk (run_worker.cpp) and
// the pool listing ahead (walk_ahead.cpp), in the same order, so a rule lives here once and both
// forms give the same records.
//
// The order of the tests is part of the contract: a name is tested before the item is looked at
// (no system call for a file the lists reject), a folder's name before it is opened, a folder's
// device (pseudo mounts) before it is opened, its identity (destination roots) after.
//
// Threads. The worker sets the rules for each entry (SetEntry) and each source (SetSource) before
// that source's walk begins, and they do not change while it is walked: every const member may
// then be called from any number of threads at once (the pool's threads do). The destination
// roots are not the rules' own: each caller passes the list it may read (the walk its own, a
// pool thread the copy taken when the walk began).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entry.h"
#include "engine/fnmatch.h"
#include "engine/last_success.h"
#include "engine/time_window.h"
#include "platform/dirlist.h"
#include "platform/filetime.h"

namespace molk {

// A folder's identity: its device and inode.
struct FolderId {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FolderId&) const = default;
};

class WalkRules {
  public:
    // What a test decided about an item.
    enum class Verdict : std::uint8_t {
        kTake,        // passed: go on with it
        kPass,        // passed over without a word: rejected by a rule, or gone meanwhile
        kUnreadable,  // cannot be read: an error of the run, with the errno given
    };

    // A destination folder mirrors at most this many levels below its source root; a deeper
    // folder is listed itself (with "コピー先が不正") and not walked.
    static constexpr int kMaxMirrorDepth = 32;
    // Whether a folder `depth` levels below its source root (1 for the root's subfolders) is too
    // deep to mirror.
    static bool TooDeepToMirror(int depth) { return depth > kMaxMirrorDepth; }

    // ---- Setting them: worker thread, before a walk ----

    // Once per run: the pseudo file systems (proc, sysfs, ...), which the walk never enters.
    void SetPseudoMounts(platform::PseudoMounts mounts) { pseudoMounts_ = std::move(mounts); }
    // The entry's select and ignore lists and its time window. False when the time text is no
    // time window: such an entry is not to be walked at all. "前回の成功以降" is one, whose
    // bounds the run gives with SetWindow.
    bool SetEntry(const MolkEntry& entry);
    // After SetEntry: the entry's window as the run reads it, when that is not the plain reading
    // of its time text ("前回の成功以降", or a relative window counted from the entry's start).
    void SetWindow(FILETIME timeFrom, FILETIME timeTo) {
        timeFrom_ = timeFrom;
        timeTo_ = timeTo;
        everyTime_ = timeFrom == 0 && timeTo == kWidestTimeTo;
    }
    // Frees the lists when the entry is done.
    void EndEntry();
    // The source root about to be walked (open): whether its subfolders need a look at their
    // device. Most trees hold no pseudo file system, and their subfolders are spared the look.
    void SetSource(int rootFd) { checkPseudo_ = pseudoMounts_.AnyAtOrBelow(rootFd); }

    // ---- The tests: any thread while a source is walked ----

    // Whether a source root (or anything on the device) lies on a pseudo file system.
    bool IsPseudoMount(std::uint64_t device) const { return pseudoMounts_.Contains(device); }

    // The kind of a listed item whose listing does not say (ItemKind::kUnknown): what a look at
    // it finds without following a link; anything neither file nor folder counts as a link.
    // kPass when it vanished meanwhile.
    static Verdict LookAtKind(int folderFd, const char* native, platform::ItemKind& kind,
                              platform::FileData& probe, int& error);

    // The name tests of a subfolder: its long name against the ignore list, and its walk path
    // (long form) against the ignore list's path patterns.
    // A pattern ending in the separator ("sub/") is tested on folders alone.
    bool PassesFolderNames(std::string_view name, const std::string& walkPath) const {
        if (ignoreMatch_->MatchFolderName(name)) return false;
        return !(ignoreHasPaths_ && ignoreMatch_->MatchFolderPath(walkPath));
    }
    // The name tests of a file (or link): never one of MOLK's own files (by its native name: the
    // copy's temporary files, the record of the last good run), its long name in the select list
    // and not in the ignore list, its walk path not in the ignore list's path patterns.
    bool PassesFileNames(std::string_view native, std::string_view name,
                         const std::string& walkPath) const {
        if (IsOwnFileName(native)) return false;
        if (!selectMatch_->MatchName(name)) return false;
        if (ignoreMatch_->MatchName(name)) return false;
        return !(ignoreHasPaths_ && ignoreMatch_->MatchPath(walkPath));
    }

    // Looks at a file whose names passed: a link counts as the file it points to, a link to a
    // folder or anything else that is not a file is passed over, and so is a dangling link. Then
    // the time test. data holds what was read.
    Verdict LookAtFile(int folderFd, const char* native, bool isLink, platform::FileData& data,
                       int& error) const;

    // The time test: the last-write time in the window, or (unless the entry tests the
    // last-write time only) the creation time where the file system keeps one.
    bool PassesTimeTest(const platform::FileData& data) const {
        if (everyTime_) return true;
        if (InWindow(data.lastWriteTime)) return true;
        return !modified_ && data.hasCreationTime && InWindow(data.creationTime);
    }

    // Whether the walk needs a subfolder's identity: to keep the destination out, and to see
    // whether a folder is its own destination. A run without any destination spares the look.
    static bool NeedsIdentity(bool copyMode, const std::vector<FolderId>& destinationRoots) {
        return copyMode || !destinationRoots.empty();
    }
    static bool IsDestinationRoot(const std::vector<FolderId>& destinationRoots,
                                  const FolderId& id) {
        for (const FolderId& root : destinationRoots)
            if (root == id) return true;
        return false;
    }

    // Opens a subfolder whose names passed, as the next level of the walk: not on a pseudo file
    // system, a folder still (not replaced by a link or a file), and, when needIdentity, not one
    // of destinationRoots. data holds what was read of it (its identity when needIdentity).
    Verdict OpenSubfolder(int parentFd, const char* native, bool needIdentity,
                          const std::vector<FolderId>& destinationRoots, platform::FileData& data,
                          platform::UniqueFd& out, int& error) const;

  private:
    // The widest upper bound holds every time, the latest included.
    bool InWindow(FILETIME t) const {
        return timeFrom_ <= t && (t < timeTo_ || timeTo_ == kWidestTimeTo);
    }

    std::unique_ptr<FileNameMatch> selectMatch_;  // the current entry's select list
    std::unique_ptr<FileNameMatch> ignoreMatch_;  // its ignore list
    bool ignoreHasPaths_ = false;                 // ignoreMatch_ holds a path pattern
    FILETIME timeFrom_ = 0;                       // inclusive
    FILETIME timeTo_ = 0;                         // exclusive
    bool everyTime_ = false;                      // the window holds every time: no time test
    bool modified_ = false;                       // test the last-write time only
    platform::PseudoMounts pseudoMounts_;
    bool checkPseudo_ = true;  // the current source holds a pseudo mount somewhere below it
};

}  // namespace molk
