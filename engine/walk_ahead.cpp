// The walk with a pool that lists folders ahead of it (see "Listing ahead" in run_worker.h).
//
// Who owns what. A folder to be listed is an AheadFolder. While it is queued or being listed it
// belongs to the thread that took it from the queue (a pool thread, or the walk itself when it
// reaches a folder nobody has started); every field below `state` is written by that thread alone,
// and handed to the walk by setting state to kDone under the pool's mutex. The walk reads a folder
// only after it has seen kDone under that mutex. The rules the listers apply (the worker's
// WalkRules, and its copy mode) do not change while a source is walked, so every thread reads them
// without a lock; the destination roots, to which the walk adds a mirrored root it makes, the pool
// copies when the walk begins, and the walk checks once more.
//
// Order. The queue is ordered by each folder's place in the depth-first order (the positions of
// the folders above it in their parents' listings), and a pool thread always takes the first, so
// the work ahead is the work the walk needs soonest. The walk never waits for a folder that is
// merely queued: it lists that one itself.
//
// Limits. The pool holds a descriptor for each folder it has opened ahead, so it opens no more
// than the process may hold beside what the walk and a copy need; a pool thread that finds no
// descriptor all the same gives the folder back to the walk, which opens it when it gets there,
// as a walk alone would. A folder is listed ahead in parts of kPartBytes: a wider one hands the
// rest of its listing to the walk, which reads it part by part, so a folder of a million files
// costs what it costs a walk alone. An allocation that fails in a pool thread is thrown again on
// the walk's thread when it takes the folder. Threads that cannot be made leave fewer.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <new>
#include <set>
#include <system_error>

#include "engine/last_success.h"
#include "engine/paths.h"
#include "engine/run_worker.h"
#include "engine/walk_text.h"
#include "platform/system.h"

namespace molk {

namespace {

// How far the pool may run ahead of the walk: listed folders the walk has not reached, and the
// bytes of their items.
constexpr std::size_t kFoldersAhead = 256;
constexpr std::size_t kBytesAhead = 4u << 20;
// The items of one folder read at a time, ahead of the walk or by it.
constexpr std::size_t kPartBytes = 256u << 10;
// Descriptors left to the walk beside those open when a source's walk begins: one per level of
// the walk and of the destination (which mirrors WalkRules::kMaxMirrorDepth levels at most), and
// a copy's files.
constexpr std::size_t kDescriptorReserve = 2 * (WalkRules::kMaxMirrorDepth + 1) + 16;

bool IsOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

}  // namespace

// One passing item of a listed folder, with what the walk must do with it.
struct RunWorker::AheadItem {
    enum class Kind : std::uint8_t {
        kFile,        // passed every test: found
        kFolder,      // a subfolder that passed the name tests: see `child`
        kUnreadable,  // cannot be read: reported with `error`
    };
    Kind kind = Kind::kFile;
    std::int32_t error = 0;
    std::string native;       // the name as listed
    std::string shortNative;  // its short form where the listing gives one, else empty
    platform::FileData data;
    std::shared_ptr<RunWorker::AheadFolder> child;
};

struct RunWorker::AheadFolder {
    enum class State : std::uint8_t { kQueued, kListing, kDone };
    // What the walk does with it once it is opened.
    enum class Fate : std::uint8_t {
        kWalk,        // open (fd) and listed, unless too deep to mirror (fd then empty)
        kPass,        // passed over: gone, a pseudo mount, a destination root, not a folder
        kUnreadable,  // cannot be opened: reported with openError
    };

    // Set when it is made, before it is queued.
    std::shared_ptr<platform::UniqueFd> parentFd;  // open while this one may still be opened
    std::string native;                            // its name in the parent
    std::string walkPath;                          // engine text, ending in a separator
    std::vector<std::uint32_t> order;              // its place in the depth-first order
    int depth = 0;                                 // levels below the source root
    bool countedAhead = false;                     // guarded by the pool's mutex
    State state = State::kQueued;                  // guarded by the pool's mutex

    // Written by the thread listing it, read by the walk after kDone. A queued folder is owned by
    // its item in the parent's listing, which the walk keeps until it has taken every child.
    Fate fate = Fate::kWalk;
    std::int32_t openError = 0;
    platform::FileData data;                 // as the single-threaded walk reads it
    std::shared_ptr<platform::UniqueFd> fd;  // empty: not walked
    std::vector<AheadItem> items;            // the part read last
    std::int32_t listError = 0;
    std::size_t bytes = 0;         // of the first part
    std::uint32_t listed = 0;      // items read so far (the place of the next in the order)
    bool starved = false;          // a pool thread found no descriptor to open it
    bool noMemory = false;         // an allocation failed while it was listed
    bool holdsDescriptor = false;  // guarded by the pool's mutex: counted in descriptorsAhead_
    // The rest of a folder wider than one part, for the walk to read: the listing and the buffers
    // it reads into (declared first, so that they go after the listing).
    std::unique_ptr<platform::ListingBuffers> restBuffers;
    std::unique_ptr<platform::DirListing> rest;
};

class RunWorker::AheadPool {
  public:
    AheadPool(RunWorker& worker, int threads)
        : w_(worker),
          destinationRoots_(worker.destinationRoots_),
          descriptors_(DescriptorsForThePool()),
          stopWake_(worker.stop_, Waker{this}) {
        threads_.reserve(static_cast<std::size_t>(threads));
        for (int k = 0; k < threads; ++k) {
            try {
                threads_.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                break;  // no more threads (their limit, or no room for a stack): these do
            }
        }
    }
    // The pool threads that could be made.
    std::size_t Threads() const { return threads_.size(); }
    ~AheadPool() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        work_.notify_all();
        threads_.clear();  // joins
    }
    AheadPool(const AheadPool&) = delete;
    AheadPool& operator=(const AheadPool&) = delete;

    void Queue(const std::shared_ptr<AheadFolder>& folder) {
        std::lock_guard lock(mutex_);
        queue_.insert(folder.get());
        WakeWorkers(1);
    }

    // The folder, opened and listed: by a pool thread, or here when none has started on it.
    // False when the run was stopped first.
    // Throws std::bad_alloc when an allocation failed while it was listed.
    bool Take(AheadFolder& folder) {
        std::unique_lock lock(mutex_);
        while (folder.state != AheadFolder::State::kDone) {
            if (folder.state == AheadFolder::State::kQueued) {
                // Nobody has started on it, or a pool thread gave it back.
                queue_.erase(&folder);
                folder.state = AheadFolder::State::kListing;
                lock.unlock();
                Process(folder, walkBuffers_, false);
                lock.lock();
                WakeWorkers(Finish(folder));
                return true;
            }
            if (w_.Stopped()) return false;
            awaited_ = &folder;
            ready_.wait(lock);
            awaited_ = nullptr;
        }
        if (folder.noMemory) throw std::bad_alloc();
        const bool wasFull = !MayStart();
        if (folder.countedAhead) {
            folder.countedAhead = false;
            --foldersAhead_;
            bytesAhead_ -= folder.bytes;
        }
        if (folder.holdsDescriptor) {
            folder.holdsDescriptor = false;
            --descriptorsAhead_;
        }
        if (wasFull && MayStart()) WakeWorkers(queue_.size());
        return true;
    }

    // The next part of a folder wider than one part, read on the walk's thread once the walk has
    // taken the items of the part before; its subfolders are queued as those of a listing are.
    void ReadNextPart(AheadFolder& folder) {
        folder.items.clear();
        if (!ReadPart(folder, *folder.rest)) EndListing(folder);
        std::lock_guard lock(mutex_);
        WakeWorkers(QueueChildren(folder));
    }

  private:
    struct ByOrder {
        bool operator()(const AheadFolder* a, const AheadFolder* b) const {
            return std::lexicographical_compare(a->order.begin(), a->order.end(), b->order.begin(),
                                                b->order.end());
        }
    };
    // Wakes every waiting thread when the run is stopped.
    struct Waker {
        AheadPool* pool;
        void operator()() const {
            std::lock_guard lock(pool->mutex_);
            pool->work_.notify_all();
            pool->ready_.notify_all();
        }
    };

    // Under the lock: whether a pool thread may start on another folder.
    bool MayStart() const {
        return !queue_.empty() && foldersAhead_ < kFoldersAhead && bytesAhead_ < kBytesAhead &&
               descriptorsAhead_ < descriptors_;
    }

    // How many descriptors the pool may hold: the process's limit, less those open now and
    // what the walk may need.
    static std::size_t DescriptorsForThePool() {
        const std::size_t limit = platform::OpenFileLimit();
        const std::size_t reserve = platform::OpenFileCount() + kDescriptorReserve;
        return limit > reserve ? limit - reserve : 0;
    }
    // Under the lock: wakes as many idle pool threads as there is new work for, and no more, so
    // that a folder listed does not send every thread through the lock.
    void WakeWorkers(std::size_t work) {
        for (std::size_t k = 0; k < work && k < idle_; ++k) work_.notify_one();
    }

    void Run() {
        std::unique_ptr<platform::ListingBuffers> buffers;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!quit_ && !w_.Stopped() && !MayStart()) {
                ++idle_;
                work_.wait(lock);
                --idle_;
            }
            if (quit_ || w_.Stopped()) return;
            AheadFolder* folder = *queue_.begin();
            queue_.erase(queue_.begin());
            folder->state = AheadFolder::State::kListing;
            ++descriptorsAhead_;
            lock.unlock();
            bool failed = false;
            try {
                Process(*folder, buffers, true);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            lock.lock();
            if (folder->fd)
                folder->holdsDescriptor = true;
            else
                --descriptorsAhead_;
            if (folder->starved) {
                // No descriptor for it: the pool keeps to what it holds now, and the walk opens
                // this one itself when it gets there.
                descriptors_ = descriptorsAhead_;
                folder->starved = false;
                folder->fate = AheadFolder::Fate::kWalk;
                folder->openError = 0;
                folder->state = AheadFolder::State::kQueued;
                if (awaited_ == folder) ready_.notify_one();
                continue;
            }
            folder->countedAhead = true;
            ++foldersAhead_;
            bytesAhead_ += folder->bytes;
            std::size_t added = 0;
            if (!failed) {
                try {
                    added = Finish(*folder);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            if (failed) {
                folder->noMemory = true;
                folder->state = AheadFolder::State::kDone;
            }
            if (awaited_ == folder) ready_.notify_one();
            // This thread takes one of them itself.
            if (added > 1) WakeWorkers(added - 1);
        }
    }

    // Under the lock: hands the folder to the walk and queues its subfolders; returns how many.
    std::size_t Finish(AheadFolder& folder) {
        folder.state = AheadFolder::State::kDone;
        folder.parentFd.reset();
        return QueueChildren(folder);
    }

    // Under the lock: queues the subfolders of the part read last; returns how many. Each child
    // is owned by its item in this folder's listing until the walk takes it.
    std::size_t QueueChildren(AheadFolder& folder) {
        std::size_t added = 0;
        for (const AheadItem& item : folder.items) {
            if (!item.child) continue;
            queue_.insert(item.child.get());
            ++added;
        }
        return added;
    }

    // What only the listing needed goes before the folder waits on the walk's stack.
    static void EndListing(AheadFolder& folder) {
        folder.rest.reset();
        folder.restBuffers.reset();
        std::string().swap(folder.walkPath);
        folder.order = std::vector<std::uint32_t>();
    }

    // Opens a folder (unless it is a root, open already) and lists its first part, as the
    // single-threaded walk would when it meets it: the same tests in the same order. A folder
    // with more keeps its listing, and the buffers it reads into, for the walk (buffers is then
    // empty: the next listing makes its own). poolThread: a folder that finds no descriptor is
    // starved, not unreadable.
    void Process(AheadFolder& f, std::unique_ptr<platform::ListingBuffers>& buffers,
                 bool poolThread) {
        if (!f.fd && !Open(f, poolThread)) return;
        if (w_.copyMode && WalkRules::TooDeepToMirror(f.depth)) {
            f.fd.reset();  // too deep to mirror: listed as a folder, not walked
            return;
        }
        if (!buffers) buffers = std::make_unique<platform::ListingBuffers>();
        auto listing = std::make_unique<platform::DirListing>(f.fd->get(), *buffers);
        f.bytes = sizeof(AheadFolder) + f.walkPath.size();
        if (ReadPart(f, *listing)) {
            f.restBuffers = std::move(buffers);
            f.rest = std::move(listing);
        } else {
            listing.reset();
            EndListing(f);
        }
    }

    // Reads the next items of a folder's listing into its items, kPartBytes of them at most;
    // true when the listing goes on.
    bool ReadPart(AheadFolder& f, platform::DirListing& listing) {
        const WalkRules& rules = w_.rules_;
        platform::DirItem item;
        std::string path = f.walkPath;
        std::string longName;
        const std::size_t pos = path.size();
        std::size_t partBytes = 0;
        while (!w_.Stopped() && listing.Next(item)) {
            path.resize(pos);
            // The walk path takes the short name where there is one; names are tested long.
            if (item.shortName != nullptr)
                walk::AppendName(path, std::string_view(item.shortName, item.shortLength));
            else
                walk::AppendName(path, std::string_view(item.name, item.length));
            const std::string_view name = walk::LongNameOf(item, path, pos, longName);
            platform::ItemKind kind = item.kind;
            AheadItem out;
            if (kind == platform::ItemKind::kUnknown) {
                const auto verdict =
                    WalkRules::LookAtKind(f.fd->get(), item.name, kind, out.data, out.error);
                if (verdict == WalkRules::Verdict::kPass) continue;
                if (verdict == WalkRules::Verdict::kUnreadable)
                    out.kind = AheadItem::Kind::kUnreadable;
            }
            if (out.kind == AheadItem::Kind::kUnreadable) {
                // Reported as it stands.
            } else if (kind == platform::ItemKind::kFolder) {
                if (!rules.PassesFolderNames(name, path)) continue;
                auto child = std::make_shared<AheadFolder>();
                child->parentFd = f.fd;
                child->native.assign(item.name, item.length);
                child->walkPath = path;
                AppendBackslash(child->walkPath);
                child->order = f.order;
                child->order.push_back(f.listed);
                child->depth = f.depth + 1;
                partBytes += sizeof(AheadFolder) + child->walkPath.size() + child->native.size() +
                             child->order.size() * sizeof(std::uint32_t);
                out.kind = AheadItem::Kind::kFolder;
                out.child = std::move(child);
            } else {
                if (!rules.PassesFileNames(std::string_view(item.name, item.length), name, path))
                    continue;
                const bool isLink = kind == platform::ItemKind::kLink;
                switch (rules.LookAtFile(f.fd->get(), item.name, isLink, out.data, out.error)) {
                    case WalkRules::Verdict::kTake:
                        break;
                    case WalkRules::Verdict::kUnreadable:
                        out.kind = AheadItem::Kind::kUnreadable;
                        break;
                    case WalkRules::Verdict::kPass:
                        continue;
                }
            }
            out.native.assign(item.name, item.length);
            if (item.shortName != nullptr) out.shortNative.assign(item.shortName, item.shortLength);
            partBytes += sizeof(AheadItem) + out.native.size();
            f.items.push_back(std::move(out));
            ++f.listed;
            if (partBytes >= kPartBytes) {
                f.bytes += partBytes;
                return true;
            }
        }
        f.bytes += partBytes;
        f.listError = listing.error();
        return false;
    }

    // The subfolder's own tests, in the single-threaded walk's order; false when it is not
    // walked (its fate says why).
    bool Open(AheadFolder& f, bool poolThread) {
        platform::UniqueFd child;
        switch (w_.rules_.OpenSubfolder(f.parentFd->get(), f.native.c_str(),
                                        WalkRules::NeedsIdentity(w_.copyMode, destinationRoots_),
                                        destinationRoots_, f.data, child, f.openError)) {
            case WalkRules::Verdict::kTake:
                break;
            case WalkRules::Verdict::kUnreadable:
                f.fate = AheadFolder::Fate::kUnreadable;
                if (poolThread && IsOutOfDescriptors(f.openError)) f.starved = true;
                return false;
            case WalkRules::Verdict::kPass:
                f.fate = AheadFolder::Fate::kPass;
                return false;
        }
        f.fate = AheadFolder::Fate::kWalk;
        f.fd = std::make_shared<platform::UniqueFd>(std::move(child));
        return true;
    }

    RunWorker& w_;
    // Those of the run when the source's walk began. One the walk makes meanwhile (a mirrored
    // root) the walk itself keeps out.
    const std::vector<FolderId> destinationRoots_;
    std::mutex mutex_;
    std::condition_variable work_;           // pool threads wait here for a folder to start on
    std::condition_variable ready_;          // the walk waits here for the folder it needs
    std::set<AheadFolder*, ByOrder> queue_;  // guarded by mutex_
    AheadFolder* awaited_ = nullptr;         // guarded by mutex_: the walk waits for it
    std::size_t idle_ = 0;                   // guarded by mutex_: pool threads waiting
    std::size_t foldersAhead_ = 0;           // guarded by mutex_
    std::size_t bytesAhead_ = 0;             // guarded by mutex_
    std::size_t descriptorsAhead_ = 0;  // guarded by mutex_: open (or being opened) by the pool
    std::size_t descriptors_;           // guarded by mutex_: how many the pool may hold
    bool quit_ = false;                 // guarded by mutex_
    // The walk's own, for the folders it lists itself (walk thread only).
    std::unique_ptr<platform::ListingBuffers> walkBuffers_;
    std::stop_callback<Waker> stopWake_;
    std::vector<std::jthread> threads_;  // last: joined first
};

namespace {

// A folder the walk took and does not walk goes at once, unless the pool queued subfolders of it
// (it owns them, and a pool thread may be listing one): then it waits for the pool's end. A folder
// too deep to mirror was never listed, so the walk of a tree with many of them keeps none.
template <class Folder>
void PassOver(std::vector<std::shared_ptr<Folder>>& passedOver, std::shared_ptr<Folder> folder) {
    for (const auto& item : folder->items) {
        if (item.child) {
            passedOver.push_back(std::move(folder));
            return;
        }
    }
}

}  // namespace

void RunWorker::WalkTreeAhead(platform::UniqueFd root, std::size_t pos,
                              const platform::FileData& rootData) {
    // One open level of the walk: its listing, and where the walk stands in it.
    struct Level {
        std::shared_ptr<AheadFolder> folder;
        std::size_t next = 0;
        std::size_t pos = 0;
        std::size_t textLength = 0;
        FolderId id;
        std::int8_t ownDestination = -1;
        bool entered = false;
    };
    // Declared before the pool, so that the pool's threads are joined before any folder goes;
    // a folder a pool thread may still be listing when the run stops is kept in leftOver.
    std::vector<Level> levels;
    std::shared_ptr<AheadFolder> leftOver;
    // Taken, and then not walked, while the pool may still list what it queued below them.
    std::vector<std::shared_ptr<AheadFolder>> passedOver;
    std::string longName;
    std::shared_ptr<AheadFolder> top;
    AheadPool pool(*this, threads_);
    if (pool.Threads() == 0) {
        // Not one thread could be made: the walk alone.
        WalkTree(std::move(root), pos, rootData);
        return;
    }
    top = std::make_shared<AheadFolder>();
    top->fd = std::make_shared<platform::UniqueFd>(std::move(root));
    top->walkPath.assign(srcPath, 0, pos);
    top->data = rootData;
    pool.Queue(top);
    if (!pool.Take(*top)) return;
    levels.push_back(Level{top, 0, pos, walk::FolderTextLength(srcPath, pos),
                           FolderId{rootData.device, rootData.inode}, -1, false});
    folderText_.assign(srcPath, 0, levels.back().textLength);
    SetCurrentFolder(folderText_);
    while (!levels.empty()) {
        Level& level = levels.back();
        AheadFolder& folder = *level.folder;
        // Stopped: the folders go only once the pool's threads are joined (below).
        if (Stopped()) break;
        if (level.next == folder.items.size()) {
            if (folder.rest) {
                pool.ReadNextPart(folder);
                level.next = 0;
                continue;
            }
            if (folder.listError != 0) ReportUnreadable(folderText_, folder.listError);
            if (level.entered) LeaveFolder();
            levels.pop_back();
            if (!levels.empty()) folderText_.resize(levels.back().textLength);
            continue;
        }
        AheadItem& item = folder.items[level.next++];
        srcPath.resize(level.pos);
        walk::AppendName(srcPath, item.shortNative.empty() ? item.native : item.shortNative);
        if (item.kind == AheadItem::Kind::kUnreadable) {
            ReportUnreadable(srcPath, item.error);
            continue;
        }
        if (!item.shortNative.empty()) {
            longName.clear();
            walk::AppendName(longName, item.native);
        }
        const std::string_view name = item.shortNative.empty()
                                          ? std::string_view(srcPath).substr(level.pos)
                                          : std::string_view(longName);
        if (item.kind == AheadItem::Kind::kFile) {
            Found file{folder.fd->get(), item.native.c_str(), name, &folderText_, item.data};
            TakeFoundFile(file, level.id, level.ownDestination);
            continue;
        }
        std::shared_ptr<AheadFolder> child = std::move(item.child);
        if (!pool.Take(*child)) {
            leftOver = std::move(child);
            break;
        }
        if (child->fate == AheadFolder::Fate::kUnreadable) {
            ReportUnreadable(srcPath, child->openError);
            continue;
        }
        if (child->fate != AheadFolder::Fate::kWalk) continue;
        if (WalkRules::NeedsIdentity(copyMode, destinationRoots_) &&
            IsDestinationRoot(FolderId{child->data.device, child->data.inode})) {
            // Made a destination root after the pool opened it: not walked. What the pool
            // queued below it goes with the pool.
            PassOver(passedOver, std::move(child));
            continue;
        }
        bool entered = false;
        if (copyMode) {
            if (!EnterFolder(folder.fd->get(), child->native.c_str())) {
                // Too deep to mirror: the folder itself is listed, and not walked.
                platform::FileData data = child->data;
                if (name.front() == '.') data.attributes |= platform::kAttrHidden;
                QueueRecord(name, folderText_, CopyStatus::kBadDestination, data);
                PassOver(passedOver, std::move(child));
                continue;
            }
            entered = true;
        }
        Level next;
        next.pos = AppendBackslash(srcPath);
        next.textLength = walk::FolderTextLength(srcPath, next.pos);
        if (WalkRules::NeedsIdentity(copyMode, destinationRoots_))
            next.id = FolderId{child->data.device, child->data.inode};
        next.entered = entered;
        next.folder = std::move(child);
        folderText_.assign(srcPath, 0, next.textLength);
        SetCurrentFolder(folderText_);
        levels.push_back(std::move(next));
    }
    // Levels left early (a stop) still leave their destination levels; the folders themselves go
    // only once the pool's threads are joined.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (it->entered) LeaveFolder();
}

}  // namespace molk
