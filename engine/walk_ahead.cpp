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
#include <algorithm>
#include <condition_variable>
#include <set>

#include "engine/paths.h"
#include "engine/run_worker.h"
#include "engine/walk_text.h"

namespace molk {

namespace {

// How far the pool may run ahead of the walk: listed folders the walk has not reached, and the
// bytes of their items.
constexpr std::size_t kFoldersAhead = 256;
constexpr std::size_t kBytesAhead = 4u << 20;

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
    std::vector<AheadItem> items;
    std::int32_t listError = 0;
    std::size_t bytes = 0;
};

class RunWorker::AheadPool {
  public:
    AheadPool(RunWorker& worker, int threads)
        : w_(worker),
          destinationRoots_(worker.destinationRoots_),
          stopWake_(worker.stop_, Waker{this}) {
        for (int k = 0; k < threads; ++k) threads_.emplace_back([this] { Run(); });
    }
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
    bool Take(AheadFolder& folder) {
        std::unique_lock lock(mutex_);
        if (folder.state == AheadFolder::State::kQueued) {
            queue_.erase(&folder);
            folder.state = AheadFolder::State::kListing;
            lock.unlock();
            Process(folder, w_.listingBuffers_);
            lock.lock();
            WakeWorkers(Finish(folder));
            return true;
        }
        awaited_ = &folder;
        while (folder.state != AheadFolder::State::kDone && !w_.Stopped()) ready_.wait(lock);
        awaited_ = nullptr;
        if (folder.state != AheadFolder::State::kDone) return false;
        if (folder.countedAhead) {
            const bool wasFull = !MayStart();
            folder.countedAhead = false;
            --foldersAhead_;
            bytesAhead_ -= folder.bytes;
            if (wasFull && MayStart()) WakeWorkers(queue_.size());
        }
        return true;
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
        return !queue_.empty() && foldersAhead_ < kFoldersAhead && bytesAhead_ < kBytesAhead;
    }
    // Under the lock: wakes as many idle pool threads as there is new work for, and no more, so
    // that a folder listed does not send every thread through the lock.
    void WakeWorkers(std::size_t work) {
        for (std::size_t k = 0; k < work && k < idle_; ++k) work_.notify_one();
    }

    void Run() {
        platform::ListingBuffers buffers;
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
            lock.unlock();
            Process(*folder, buffers);
            lock.lock();
            folder->countedAhead = true;
            ++foldersAhead_;
            bytesAhead_ += folder->bytes;
            const std::size_t added = Finish(*folder);
            if (awaited_ == folder) ready_.notify_one();
            // This thread takes one of them itself.
            if (added > 1) WakeWorkers(added - 1);
        }
    }

    // Under the lock: hands the folder to the walk and queues its subfolders; returns how many.
    std::size_t Finish(AheadFolder& folder) {
        folder.state = AheadFolder::State::kDone;
        std::size_t added = 0;
        // Each child is owned by its item in this folder's listing until the walk takes it.
        for (const AheadItem& item : folder.items) {
            if (!item.child) continue;
            queue_.insert(item.child.get());
            ++added;
        }
        // What only the listing needed goes before the folder waits on the walk's stack.
        folder.parentFd.reset();
        std::string().swap(folder.walkPath);
        folder.order = std::vector<std::uint32_t>();
        return added;
    }

    // Opens a folder (unless it is a root, open already) and lists it, as the single-threaded
    // walk would when it meets it: the same tests in the same order.
    void Process(AheadFolder& f, platform::ListingBuffers& buffers) {
        if (!f.fd && !Open(f)) return;
        if (w_.copyMode && WalkRules::TooDeepToMirror(f.depth)) {
            f.fd.reset();  // too deep to mirror: listed as a folder, not walked
            return;
        }
        const WalkRules& rules = w_.rules_;
        platform::DirListing listing(f.fd->get(), buffers);
        platform::DirItem item;
        std::string path = f.walkPath;
        std::string longName;
        const std::size_t pos = path.size();
        f.bytes = sizeof(AheadFolder) + path.size();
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
                child->order.push_back(static_cast<std::uint32_t>(f.items.size()));
                child->depth = f.depth + 1;
                f.bytes += sizeof(AheadFolder) + child->walkPath.size() + child->native.size() +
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
            f.bytes += sizeof(AheadItem) + out.native.size();
            f.items.push_back(std::move(out));
        }
        f.listError = listing.error();
    }

    // The subfolder's own tests, in the single-threaded walk's order; false when it is not
    // walked (its fate says why).
    bool Open(AheadFolder& f) {
        platform::UniqueFd child;
        switch (w_.rules_.OpenSubfolder(f.parentFd->get(), f.native.c_str(),
                                        WalkRules::NeedsIdentity(w_.copyMode, destinationRoots_),
                                        destinationRoots_, f.data, child, f.openError)) {
            case WalkRules::Verdict::kTake:
                break;
            case WalkRules::Verdict::kUnreadable:
                f.fate = AheadFolder::Fate::kUnreadable;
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
    bool quit_ = false;                      // guarded by mutex_
    std::stop_callback<Waker> stopWake_;
    std::vector<std::jthread> threads_;  // last: joined first
};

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
    std::vector<std::shared_ptr<AheadFolder>> passedOver;  // taken, and then not walked
    std::string longName;
    auto top = std::make_shared<AheadFolder>();
    top->fd = std::make_shared<platform::UniqueFd>(std::move(root));
    top->walkPath.assign(srcPath, 0, pos);
    top->data = rootData;
    AheadPool pool(*this, threads_);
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
            passedOver.push_back(std::move(child));
            continue;
        }
        bool entered = false;
        if (copyMode) {
            if (!EnterFolder(folder.fd->get(), child->native.c_str())) {
                // Too deep to mirror: the folder itself is listed, and not walked.
                platform::FileData data = child->data;
                if (name.front() == '.') data.attributes |= platform::kAttrHidden;
                QueueRecord(name, folderText_, CopyStatus::kBadDestination, data);
                passedOver.push_back(std::move(child));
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
