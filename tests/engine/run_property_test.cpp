// The whole run against a plain reference walk, on random small trees.
//
// Each case builds a tree from a seed (names with invalid UTF-8, "\", spaces and Japanese, deep
// folder chains, links to files and to folders, dangling links, FIFOs, names like the copy's own
// temporary files; folders of several permission bits; explicit modification times), picks
// sources and a destination as a careless user may spell them (the destination now and then
// inside a source, or a source itself), select and ignore lists and a time window, and runs the
// real worker without a destination, with one (part of it already there from an earlier backup,
// with a temporary file a killed run left), and once more. The records must be what the
// reference walk below computes, in its order, and the destination must hold exactly the files
// and folders it expects, byte for byte and bit for bit.
//
// The reference walks the tree itself with opendir/readdir (the same listing order the worker
// gets from the same folder), applies the link and special-file rules and the mirroring, and
// only borrows the wildcard lists (FileNameMatch) and the time-text parser, which have their own
// tests. RunConfiguration and ExpectedOutcome are the two halves a comparison needs; another
// worker can be run on the same Configuration and compared with either.
//
// MOLK_PROPERTY_SEED=n runs the cases from seed n; MOLK_PROPERTY_CASES=k sets how many.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fnmatch.h"
#include "engine/last_success.h"
#include "engine/run_worker_harness.h"
#include "engine/time_window.h"
#include "platform/filetime.h"
#include "platform/fs_test_tree.h"
#include "platform/text.h"

namespace molk {
namespace {

using platform::FILETIME;
using testing::Record;
using testing::TempTree;

// ---- What a run is given and what it leaves ----

struct Configuration {
    std::vector<std::string> sources;  // native full paths
    std::string destination;           // native full path; empty: only list
    std::string select, ignore, time;  // native bytes (UTF-8 where they are text)
    bool overwrite = false, modified = false;
    int threads = 0;  // of the worker; 0: its default
};

struct Node {
    bool folder = false;
    std::string content;
    FILETIME lastWrite = 0;  // files only
    unsigned mode = 0;       // folders: the permission bits
    bool anyMode = false;    // a folder whose bits no rule fixes (the mirror part of a source)
    bool narrowed = false;   // a folder that was there, whose bits the run has narrowed
    bool operator==(const Node& o) const {
        if (folder != o.folder || content != o.content || lastWrite != o.lastWrite) return false;
        return anyMode || o.anyMode || mode == o.mode;
    }
};
// Relative path below the destination -> what is there.
using Snapshot = std::map<std::string, Node>;

struct Outcome {
    std::vector<Record> records;  // name, folder, status, size, lastWrite filled in
    Snapshot destination;
    int found = 0, copied = 0;
    int failed = 0;       // records 5 and 7: folders too deep to mirror, read-only copies
    std::string summary;  // UTF-8
};

std::string Engine(const std::string& native) {
    return platform::NativeToAnsi(native);
}

// A path spelled loosely, as the worker takes it: made full by text.
std::string Normal(const std::string& path) {
    if (path.empty()) return path;
    std::string full = std::filesystem::path(path).lexically_normal().string();
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

// The form of the copy's own temporary files, which the walk never lists and a run removes from
// the destination folders it writes: ".molk-" and six ASCII letters and ".tmp", nothing else.
bool IsOwnTemporaryName(const std::string& name) {
    if (name.size() != 16 || name.compare(0, 6, ".molk-") != 0 || name.compare(12, 4, ".tmp") != 0)
        return false;
    for (std::size_t i = 6; i < 12; ++i)
        if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z')))
            return false;
    return true;
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator<(const Identity& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
    bool operator==(const Identity& o) const = default;
};

std::optional<Identity> FolderIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FILETIME MTime(const struct stat& st) {
    return platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

void SnapshotInto(const std::string& dir, const std::string& rel, Snapshot& out) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name, r = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        Node n;
        if (S_ISDIR(st.st_mode)) {
            n.folder = true;
            n.mode = st.st_mode & 07777;
            out[r] = n;
            SnapshotInto(path, r, out);
        } else {
            n.content = S_ISREG(st.st_mode) ? ReadAll(path) : "<not a regular file>";
            n.lastWrite = MTime(st);
            out[r] = n;
        }
    }
    ::closedir(d);
}

Snapshot TakeSnapshot(const std::string& dir) {
    Snapshot s;
    if (!dir.empty()) SnapshotInto(dir, "", s);
    return s;
}

EntryList ListOf(const Configuration& c) {
    EntryList list;
    list.driveRoots = nullptr;
    MolkEntry& e = list.NewEntry();
    std::string src;
    for (const std::string& s : c.sources) src += (src.empty() ? "" : ";") + Engine(s);
    e.src = src;
    e.dst = Engine(c.destination);
    e.select = Engine(c.select);
    e.ignore = Engine(c.ignore);
    e.time = Engine(c.time);
    e.overwrite = c.overwrite;
    e.modified = c.modified;
    return list;
}

// Runs the real worker on a configuration.
Outcome RunConfiguration(const Configuration& c) {
    EntryList list = ListOf(c);
    testing::RunResult r =
        testing::RunToEnd(list, nullptr, [&](RunWorker& w) { w.SetThreads(c.threads); });
    Outcome out;
    out.records = r.records;
    out.found = r.found;
    out.copied = r.copied;
    out.summary = r.summary;
    out.destination = TakeSnapshot(Normal(c.destination));
    return out;
}

// ---- The reference ----

class Reference {
  public:
    explicit Reference(const Configuration& c) : c_(c) {
        select_.AddPatterns(Engine(c.select));
        ignore_.AddPatterns(Engine(c.ignore));
        timeIsAWindow_ = ParseTimeWindow(Engine(c.time), from_, to_);
        destination_ = Normal(c.destination);
        out_.destination = TakeSnapshot(destination_);
        // The walk never enters a destination root of the run, however it is reached: the
        // entry's destination and, with several sources, the mirrored root of each.
        if (!destination_.empty()) {
            if (auto id = FolderIdentity(destination_)) skipped_.insert(*id);
            if (c.sources.size() > 1)
                for (const std::string& s : c.sources)
                    if (auto id = FolderIdentity(destination_ + Normal(s))) skipped_.insert(*id);
        }
    }

    Outcome Compute() {
        // A time text that is no time window, or a destination whose parent is not there (only
        // its last level is ever made): the entry is not run, and that is an error.
        if (!timeIsAWindow_ || (!destination_.empty() && !ParentIsThere(destination_))) {
            out_.summary = "エラーがあります。";
            return out_;
        }
        const bool several = c_.sources.size() > 1;
        for (const std::string& spelled : c_.sources) {
            // A source counts by its full path, whatever its spelling.
            const std::string source = Normal(spelled);
            // With several sources each goes below the destination under its own path.
            mirror_ = several ? source.substr(1) : "";
            source_ = source;
            Walk(source, "", 0);
        }
        // The only errors here are failed records (too deep to mirror, a read-only copy).
        if (out_.failed > 0)
            out_.summary = std::to_string(out_.copied) + " 個のファイルをコピーしました。" +
                           std::to_string(out_.failed) + " 個のファイルはコピーできませんでした。";
        else if (out_.found == 0)
            out_.summary = "ファイルは見つかりませんでした。";
        else if (!c_.destination.empty())
            out_.summary = std::to_string(out_.copied) + " 個のファイルをコピーしました。";
        else
            out_.summary = std::to_string(out_.found) + " 個のファイルが見つかりました。";
        return out_;
    }

  private:
    static constexpr int kMaxMirrorDepth = 32;

    bool timeIsAWindow_ = false;

    static bool ParentIsThere(const std::string& path) {
        struct stat st {};
        const std::string parent = path.substr(0, path.find_last_of('/'));
        return ::stat(parent.empty() ? "/" : parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool InWindow(FILETIME t) const { return from_ <= t && t < to_; }

    void Add(const std::string& name, const std::string& folder, int status, std::uint64_t size,
             FILETIME lastWrite) {
        Record r;
        r.name = name;
        r.folder = folder;
        r.status = status;
        r.size = size;
        r.lastWrite = lastWrite;
        out_.records.push_back(r);
    }

    // The destination path below the root, for a path relative to the source.
    std::string Mirrored(const std::string& rel) const {
        std::string m = mirror_;
        if (!rel.empty()) m += (m.empty() ? "" : "/") + rel;
        return m;
    }

    void MakeFoldersFor(const std::string& source, const std::string& relFolder) {
        // Every level from the destination root down to the file's folder; a level the run
        // makes for a folder of the source (its root among them) takes that folder's bits,
        // always open to the owner so that the run can fill it, without set-id and sticky bits.
        // The levels above the mirrored root of one of several sources mirror no folder of it.
        std::string m = Mirrored(relFolder);
        for (size_t i = 0; i <= m.size(); ++i) {
            if (i != m.size() && m[i] != '/') continue;
            if (i == 0) continue;
            auto [it, made] = out_.destination.try_emplace(m.substr(0, i));
            // A folder that was there already keeps its bits, less those its source folder has
            // not (bits are only ever taken away from it).
            if (!made && (!it->second.folder || it->second.narrowed)) continue;
            it->second.folder = true;
            it->second.narrowed = !made;
            if (i < mirror_.size()) {
                it->second.anyMode = true;
                continue;
            }
            const size_t start = mirror_.empty() ? 0 : mirror_.size() + 1;
            const std::string mirrored =
                i == mirror_.size() ? source : source + "/" + m.substr(start, i - start);
            struct stat st {};
            if (::stat(mirrored.c_str(), &st) != 0) continue;
            const unsigned allowed = (st.st_mode & 0777) | 0700;
            it->second.mode = made ? allowed : it->second.mode & (07000 | allowed);
        }
    }

    // The destination folder of a folder of the source.
    std::string DestinationFolder(const std::string& relFolder) const {
        const std::string m = Mirrored(relFolder);
        return m.empty() ? destination_ : destination_ + "/" + m;
    }

    // A run writes every destination level from the source's mirrored root down to the folder
    // of a file it finds, and removes from each the temporary files a killed run left there.
    void CleanLevelsFor(const std::string& relFolder) {
        const std::string m = Mirrored(relFolder);
        for (size_t i = mirror_.size(); i <= m.size(); ++i) {
            if (i != mirror_.size() && i != m.size() && m[i] != '/') continue;
            const std::string level = m.substr(0, i);
            const std::string path = level.empty() ? destination_ : destination_ + "/" + level;
            if (!cleaned_.insert(path).second || ::access(path.c_str(), W_OK) != 0) continue;
            const std::string prefix = level.empty() ? "" : level + "/";
            for (auto it = out_.destination.lower_bound(prefix);
                 it != out_.destination.end() &&
                 it->first.compare(0, prefix.size(), prefix) == 0;) {
                const std::string name = it->first.substr(prefix.size());
                struct stat st {};
                if (name.find('/') == std::string::npos && IsOwnTemporaryName(name) &&
                    ::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    it = out_.destination.erase(it);
                else
                    ++it;
            }
        }
    }

    void Walk(const std::string& dir, const std::string& rel, int depth) {
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
        for (const std::string& name : names) {
            const std::string path = dir + "/" + name;
            const std::string relPath = rel.empty() ? name : rel + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (ignore_.MatchName(Engine(name)) || ignore_.MatchPath(Engine(path))) continue;
                if (!destination_.empty() && skipped_.count(Identity{st.st_dev, st.st_ino}) != 0)
                    continue;
                if (!destination_.empty() && depth >= kMaxMirrorDepth) {
                    // A folder's record has no size, as the listing of a folder gives none.
                    Add(name, dir, StatusCode(CopyStatus::kBadDestination), 0, MTime(st));
                    ++out_.failed;
                    continue;
                }
                Walk(path, relPath, depth + 1);
                continue;
            }
            if (IsOwnTemporaryName(name)) continue;
            if (!select_.MatchName(Engine(name)) || ignore_.MatchName(Engine(name)) ||
                ignore_.MatchPath(Engine(path)))
                continue;
            // A link counts as what it points to; only a regular file is taken.
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
            if (!InWindow(MTime(target)) && (c_.modified || !BornInWindow(path))) continue;
            ++out_.found;
            if (destination_.empty()) {
                Add(name, dir, StatusCode(CopyStatus::kListed),
                    static_cast<std::uint64_t>(target.st_size), MTime(target));
                continue;
            }
            // A folder that is its own destination holds its own copies: up to date.
            const bool own = FolderIdentity(DestinationFolder(rel)) == FolderIdentity(dir);
            CleanLevelsFor(rel);
            if (own) continue;
            MakeFoldersFor(source_, rel);
            const std::string dstRel = Mirrored(relPath);
            const std::string dstPath = destination_ + "/" + dstRel;
            struct stat there {};
            int status;
            bool readOnly = false;
            if (::lstat(dstPath.c_str(), &there) != 0) {
                status = StatusCode(CopyStatus::kNew);
            } else {
                // A link, a folder or anything but a regular file there is never replaced, nor
                // a copy its owner may not write while its source is writable (a read-only
                // source's read-only copy is replaced as any other).
                readOnly = !S_ISREG(there.st_mode) ||
                           ((there.st_mode & S_IWUSR) == 0 && (target.st_mode & S_IWUSR) != 0);
                if (!S_ISREG(there.st_mode))
                    status = StatusCode(CopyStatus::kWriteFailed);
                else if (MTime(target) > MTime(there) || target.st_size != there.st_size)
                    status = StatusCode(CopyStatus::kUpdated);
                else if (c_.overwrite)
                    status = StatusCode(CopyStatus::kOverwritten);
                else
                    continue;  // up to date: counted, not listed
            }
            // A destination file that its owner may not write is never replaced.
            if (readOnly) status = StatusCode(CopyStatus::kWriteFailed);
            Add(name, dir, status, static_cast<std::uint64_t>(target.st_size), MTime(target));
            if (status == StatusCode(CopyStatus::kWriteFailed)) {
                ++out_.failed;
                continue;
            }
            ++out_.copied;
            Node n;
            n.content = ReadAll(path);
            n.lastWrite = MTime(target);
            out_.destination[dstRel] = n;
        }
    }

    bool BornInWindow(const std::string& path) const {
        struct statx sx {};
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) != 0) return false;
        if ((sx.stx_mask & STATX_BTIME) == 0) return false;
        return InWindow(platform::FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec));
    }

    const Configuration& c_;
    FileNameMatch select_, ignore_;
    FILETIME from_ = 0, to_ = 0;
    std::string destination_;  // full
    std::set<Identity> skipped_;
    std::set<std::string> cleaned_;
    std::string mirror_, source_;
    Outcome out_;
};

// What the run must give, computed before it.
Outcome ExpectedOutcome(const Configuration& c) {
    Reference ref(c);
    return ref.Compute();
}

// ---- Random trees and configurations ----

class Random {
  public:
    explicit Random(std::uint64_t seed) : g_(seed) {}
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(g_() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    template <class T, std::size_t N>
    const T& Pick(const T (&a)[N]) {
        return a[Below(N)];
    }
    template <class T>
    const T& Pick(const std::vector<T>& v) {
        return v[Below(v.size())];
    }

  private:
    std::mt19937_64 g_;
};

FILETIME Local(int y, int mo, int d, int h = 0, int mi = 0) {
    platform::SystemTime f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    FILETIME t = 0;
    platform::LocalTimeToFileTime(f, t);
    return t;
}

const FILETIME kNow = Local(2005, 7, 1, 12);

void SetTimes(const std::string& path, FILETIME t) {
    std::int64_t s, ns;
    platform::FileTimeToUnix(t, s, ns);
    const struct timespec times[2] = {{s, static_cast<long>(ns)}, {s, static_cast<long>(ns)}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

struct TreeBuilder {
    Random& rnd;
    std::vector<FILETIME> times;       // modification times to choose from
    std::vector<std::string> files;    // regular files made so far (full paths)
    std::vector<std::string> folders;  // folders made so far (full paths)
    int counter = 0;

    std::string Name() {
        static const char* const kStems[] = {"a",
                                             "B",
                                             "readme",
                                             "日本語",
                                             "ファイル",
                                             "sp ace",
                                             "back\\slash",
                                             "\xFF\xFE",
                                             "\xE3\x81",
                                             "~tmp",
                                             "$~x",
                                             ".hidden",
                                             "Zz",
                                             "x][",
                                             "t\tb",
                                             "n\nl",
                                             "\x7F",
                                             "\xC3\xA9",
                                             "\xF0\x9F\x98\x80",
                                             "\xEE\x80\x80"};
        static const char* const kExtensions[] = {".txt",    ".dat", ".TXT", "",
                                                  ".tar.gz", ".tmp", " "};
        return std::string(rnd.Pick(kStems)) + std::to_string(++counter) + rnd.Pick(kExtensions);
    }

    // Names of the copy's own temporary form and names a user may give that only look like it.
    std::string TemporaryLikeName() {
        std::string letters;
        for (int i = 0; i < 6; ++i)
            letters += static_cast<char>((rnd.Chance(50) ? 'a' : 'A') + rnd.Below(26));
        switch (rnd.Below(6)) {
            case 0:
                return ".molk-" + letters + ".tmp";  // the copy's own form: never listed
            case 1:
                return ".molk-meeting notes.tmp";
            case 2:
                return ".molk-" + letters + "x.tmp";  // seven letters
            case 3:
                return ".molk-" + letters.substr(1) + "1.tmp";
            case 4:
                return ".molk-" + letters + ".TMP";
            default:
                return ".molk-" + letters.substr(1) + ".tmp";  // five letters
        }
    }

    void File(const std::string& dir) {
        std::string path = dir + "/" + (rnd.Chance(10) ? TemporaryLikeName() : Name());
        std::string content;
        for (std::size_t i = rnd.Below(40); i > 0; --i)
            content += static_cast<char>(rnd.Below(256));
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        SetTimes(path, rnd.Pick(times));
        files.push_back(path);
    }

    void Special(const std::string& dir, const std::string& outside) {
        std::string path = dir + "/" + Name();
        switch (rnd.Below(5)) {
            case 0:  // a link to a file, in the tree or outside it
                if (!files.empty()) ::symlink(rnd.Pick(files).c_str(), path.c_str());
                break;
            case 1:  // a link to a folder, which is never entered
                ::symlink((rnd.Chance(50) || folders.empty() ? outside : rnd.Pick(folders)).c_str(),
                          path.c_str());
                break;
            case 2:
                ::symlink("nowhere", path.c_str());
                break;
            case 3:
                ::mkfifo(path.c_str(), 0600);
                break;
            case 4:  // a link to itself
                ::symlink(path.c_str(), path.c_str());
                break;
        }
    }

    void Folder(const std::string& dir, int level, const std::string& outside) {
        for (std::size_t n = (level == 0 ? 3 : 0) + rnd.Below(7); n > 0; --n) {
            std::size_t kind = rnd.Below(10);
            if (kind < 5) {
                File(dir);
            } else if (kind < 7 && level < 3) {
                std::string sub = dir + "/" + (rnd.Chance(5) ? TemporaryLikeName() : Name());
                // Folders a user cannot write are filled first, so that it works for anyone.
                static const unsigned kModes[] = {0700, 0750, 0755, 0711, 0555, 0500, 02750};
                ::mkdir(sub.c_str(), 0755);
                folders.push_back(sub);
                Folder(sub, level + 1, outside);
                ::chmod(sub.c_str(), rnd.Pick(kModes));
            } else {
                Special(dir, outside);
            }
        }
    }

    // A chain of folders deeper than the destination can mirror, with files on the way.
    void Chain(const std::string& dir, int length) {
        std::string path = dir;
        for (int i = 1; i <= length; ++i) {
            path += "/d" + std::to_string(i);
            ::mkdir(path.c_str(), 0755);
            if (i % 8 == 0 || i >= 31) File(path);
        }
    }
};

struct Case {
    Configuration listing, backup;
    std::vector<std::string> files;  // regular files of the sources
};

Case MakeCase(Random& rnd, const TempTree& t) {
    Case c;
    std::vector<std::string> sources = {t.Path("s1")};
    if (rnd.Chance(25)) sources.push_back(t.Path("s2"));
    const std::string outside = t.Path("outside");
    ::mkdir(outside.c_str(), 0755);

    static const char* const kTimes[] = {"すべての日時",
                                         "2005/1/1--2005/12/31",
                                         "2005/6/1",
                                         "--2004/12/31",
                                         "30日以内",
                                         "",
                                         "2005/13/1",
                                         "3 日以内",
                                         "2004/2/29--2005/6/30"};
    // Wide windows, lists that take much and no ignore list are drawn more often, so that most
    // cases find files.
    std::string time = rnd.Chance(40) ? kTimes[0] : rnd.Pick(kTimes);
    FILETIME from = 0, to = 0;
    ParseTimeWindow(Engine(time), from, to, kNow);
    TreeBuilder b{rnd,
                  {Local(2003, 3, 3), Local(2005, 3, 15, 8), Local(2005, 6, 1, 23, 59),
                   Local(2006, 1, 1), kNow - 1, kNow - 20 * kOneDay},
                  {},
                  {},
                  0};
    // The edges of the window: the first unit in, the last unit in, the first unit out.
    if (from > 0) b.times.insert(b.times.end(), {from, from - 1});
    if (to < kWidestTimeTo) b.times.insert(b.times.end(), {to - 1, to});
    if (from < to && to < kWidestTimeTo)
        b.times.insert(b.times.end(), {from + (to - from) / 2, from + (to - from) / 3});
    b.File(outside);
    for (const std::string& s : sources) {
        ::mkdir(s.c_str(), 0755);
        b.Folder(s, 0, outside);
        if (rnd.Chance(30)) b.Chain(s, 31 + static_cast<int>(rnd.Below(4)));
        static const unsigned kRootModes[] = {0700, 0750, 0755};
        ::chmod(s.c_str(), rnd.Pick(kRootModes));
    }

    static const char* const kSelects[] = {"*.*",      "*",          "*.txt",  "*.TXT;*.dat",
                                           "a*;日本*", "*[0-9].dat", "?*.tmp", "*\\*",
                                           "*.tar.gz", "nothing",    "* "};
    std::vector<std::string> ignores = {"",          "*.dat", "sp*",    "*.tmp;~*;$~*", "[ab]*",
                                        "ファイル*", "d1*",   "*\xFF*", "*\xC3\xA9*",   "t\t*"};
    // A full path of a folder or file of the tree, which skips just that one.
    if (!b.folders.empty()) ignores.push_back(rnd.Pick(b.folders));
    if (!b.files.empty()) ignores.push_back(rnd.Pick(b.files));
    std::string ignore = rnd.Chance(40) ? "" : rnd.Pick(ignores);
    if (rnd.Chance(30)) ignore += ";" + rnd.Pick(ignores);

    // The destination: mostly a folder of its own, now and then inside a source (new, below a
    // new folder, or a folder of the tree, which the walk then never enters), or a source itself.
    std::string destination = t.Path("backup");
    switch (rnd.Below(20)) {
        case 0:
        case 1:
            destination = sources[0] + "/backup";
            break;
        case 2:
            destination = sources.back() + "/new/backup";
            break;
        case 3:
        case 4:
            if (!b.folders.empty()) {
                destination = rnd.Pick(b.folders);
                struct stat st {};
                if (::stat(destination.c_str(), &st) == 0)
                    ::chmod(destination.c_str(), st.st_mode | 0700);
            }
            break;
        case 5:
        case 6:
            destination = rnd.Pick(sources);
            break;
        default:
            break;
    }
    // Sources and destination as a careless user may spell them: doubled separators, "." and
    // "..", through a folder that is there or one that is not, a trailing separator.
    auto loosen = [&](std::string& s) {
        const std::string base = t.root(), leaf = s.substr(base.size());
        switch (rnd.Below(7)) {
            case 0:
                s = base + "/" + leaf;
                break;
            case 1:
                s = base + "/." + leaf;
                break;
            case 2:
                s = base + "/outside/.." + leaf;
                break;
            case 3:
                s = base + "/not-there/.." + leaf;
                break;
            case 4:
                s += "/";
                break;
            default:
                break;
        }
    };
    for (std::string& s : sources) loosen(s);
    loosen(destination);
    c.listing.sources = sources;
    c.listing.select = rnd.Chance(40) ? kSelects[0] : rnd.Pick(kSelects);
    c.listing.ignore = ignore;
    c.listing.time = time;
    c.listing.modified = rnd.Chance(50);
    c.backup = c.listing;
    c.backup.destination = destination;
    c.backup.overwrite = rnd.Chance(30);
    c.files = b.files;
    return c;
}

// An earlier backup of some of the files: older, as new, newer, or read-only; and now and then a
// temporary file that a run killed in the middle of a copy left in a folder of it.
void PrepareEarlierBackup(Random& rnd, const Case& c) {
    const std::string destination = Normal(c.backup.destination);
    const Snapshot before = TakeSnapshot(destination);
    const Outcome fresh = ExpectedOutcome(c.backup);
    for (const auto& [rel, node] : fresh.destination) {
        if (node.folder || before.count(rel) != 0 || !rnd.Chance(40)) continue;
        const std::string path = destination + "/" + rel;
        if (rnd.Chance(15)) {
            const std::string folder = std::filesystem::path(path).parent_path().string();
            std::filesystem::create_directories(folder);
            std::ofstream(folder + "/.molk-kIlLed.tmp", std::ios::binary) << "half a copy";
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << "earlier backup of " << rel;
        FILETIME t = node.lastWrite;
        switch (rnd.Below(4)) {
            case 0:
                t -= 10 * platform::kFileTimeUnitsPerSecond;
                break;
            case 1:
                break;
            case 2:
                t += 10 * platform::kFileTimeUnitsPerSecond;
                break;
            case 3:  // older, so that it is tried, and read-only, so that it is not replaced
                t -= 10 * platform::kFileTimeUnitsPerSecond;
                ::chmod(path.c_str(), 0444);
                break;
        }
        SetTimes(path, t);
    }
}

std::string Show(const std::string& bytes) {
    std::string out;
    for (unsigned char ch : bytes) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        }
    }
    return out;
}

std::string Show(const Record& r) {
    std::ostringstream s;
    s << Show(r.folder) << " | " << Show(r.name) << " | status " << r.status << " | size " << r.size
      << " | time " << r.lastWrite;
    return s.str();
}

std::string Octal(unsigned mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", mode);
    return buf;
}

std::string Describe(const Configuration& c) {
    std::string sources;
    for (const std::string& s : c.sources) sources += (sources.empty() ? "" : ";") + Show(s);
    return "src " + sources + " | dst " + Show(c.destination) + " | select " + Show(c.select) +
           " | ignore " + Show(c.ignore) + " | time " + Show(c.time) +
           (c.overwrite ? " | overwrite" : "") + (c.modified ? " | modified" : "");
}

void ExpectSame(const Outcome& expected, const Outcome& got, const char* run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(got.found, expected.found);
    EXPECT_EQ(got.copied, expected.copied);
    EXPECT_EQ(got.summary, expected.summary);
    const std::size_t n = std::max(expected.records.size(), got.records.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::string want = i < expected.records.size() ? Show(expected.records[i]) : "(none)";
        std::string have = i < got.records.size() ? Show(got.records[i]) : "(none)";
        if (want != have) {
            ADD_FAILURE() << "record " << i << "\n  expected " << want << "\n  got      " << have;
            break;
        }
    }
    for (const auto& [rel, node] : expected.destination) {
        if (rel == kLastSuccessFileName) continue;  // the times of two runs differ
        auto it = got.destination.find(rel);
        if (it == got.destination.end())
            ADD_FAILURE() << "missing at the destination: " << Show(rel);
        else if (!(it->second == node))
            ADD_FAILURE() << "different at the destination: " << Show(rel)
                          << (node.folder ? " (a folder, mode " + Octal(node.mode) + " expected, " +
                                                Octal(it->second.mode) + " found)"
                                          : "");
    }
    for (const auto& [rel, node] : got.destination)
        // The record of a relative window's last good run is no copy (last_success_test.cpp).
        if (expected.destination.count(rel) == 0 && rel != kLastSuccessFileName)
            ADD_FAILURE() << "unexpected at the destination: " << Show(rel);
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

class RunProperty : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetFixedNow(kNow); }
    void TearDown() override { platform::SetFixedNow(std::nullopt); }
};

TEST_F(RunProperty, RandomTreesGiveTheRecordsAndTheBackupOfAPlainWalk) {
    const std::uint64_t first = EnvNumber("MOLK_PROPERTY_SEED", 20261220);
    const std::uint64_t cases = EnvNumber("MOLK_PROPERTY_CASES", 40);
    for (std::uint64_t seed = first; seed < first + cases; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (MOLK_PROPERTY_SEED=" +
                     std::to_string(seed) + " MOLK_PROPERTY_CASES=1 reproduces it)");
        TempTree t("molk-prop");
        ASSERT_TRUE(t.ok());
        Random rnd(seed);
        const Case c = MakeCase(rnd, t);
        SCOPED_TRACE(Describe(c.backup));

        ExpectSame(ExpectedOutcome(c.listing), RunConfiguration(c.listing), "listing only");

        PrepareEarlierBackup(rnd, c);
        const Outcome expected = ExpectedOutcome(c.backup);
        ExpectSame(expected, RunConfiguration(c.backup), "backup");
        // Again, over what the first backup left: now everything it copied is up to date.
        ExpectSame(ExpectedOutcome(c.backup), RunConfiguration(c.backup), "second backup");
        if (HasFailure()) break;  // one seed's report is enough to work from
    }
}

// The outcome of a run on a tree at `from` as if the tree were at `to` (a path of the same length):
// in the records' folders, and in the destination's paths and contents, which hold the tree's
// path where several sources are mirrored and where an earlier backup names its file. The times of
// folder records (a folder too deep to mirror) are those of when each tree was made: left out.
Outcome Moved(Outcome o, const std::string& from, const std::string& to) {
    auto move = [&](std::string s) {
        const std::string a = from.substr(1), b = to.substr(1);
        for (std::size_t at = s.find(a); at != std::string::npos; at = s.find(a, at + b.size()))
            s.replace(at, a.size(), b);
        return s;
    };
    for (Record& r : o.records) {
        r.folder = move(r.folder);
        if (r.attributes & platform::kAttrDirectory) r.lastWrite = 0;
    }
    Snapshot moved;
    for (auto& [rel, node] : o.destination) {
        Node n = node;
        n.content = move(n.content);
        moved[move(rel)] = n;
    }
    o.destination = std::move(moved);
    return o;
}

// Many threads give what one thread gives: the same records in the same order with the same
// statuses, and the same backup from the same earlier backup. The two runs go over two trees made
// from the same seed, so that each finds what the other did not write.
TEST_F(RunProperty, EightThreadsGiveTheRecordsAndTheBackupOfOne) {
    const std::uint64_t first = EnvNumber("MOLK_PROPERTY_SEED", 20261220);
    const std::uint64_t cases = EnvNumber("MOLK_PROPERTY_CASES", 40);
    for (std::uint64_t seed = first; seed < first + cases; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (MOLK_PROPERTY_SEED=" +
                     std::to_string(seed) + " MOLK_PROPERTY_CASES=1 reproduces it)");
        TempTree t1("molk-prop"), t8("molk-prop");
        ASSERT_TRUE(t1.ok() && t8.ok());
        Random rnd1(seed), rnd8(seed);
        Case one = MakeCase(rnd1, t1), eight = MakeCase(rnd8, t8);
        SCOPED_TRACE(Describe(one.backup));
        one.listing.threads = one.backup.threads = 1;
        eight.listing.threads = eight.backup.threads = 8;
        // A destination inside a source holds files of the tree, whose links have times of when
        // each tree was made: there only the records are compared (the test above compares that
        // destination with the reference, with the default threads).
        const bool ownDestination =
            std::filesystem::weakly_canonical(one.backup.destination) != t1.Path("backup");
        const auto in1 = [&](Outcome o) {
            if (ownDestination) o.destination.clear();
            return Moved(std::move(o), t1.root(), t1.root());
        };
        const auto as1 = [&](Outcome o) {
            if (ownDestination) o.destination.clear();
            return Moved(std::move(o), t8.root(), t1.root());
        };

        ExpectSame(in1(RunConfiguration(one.listing)), as1(RunConfiguration(eight.listing)),
                   "listing only");
        PrepareEarlierBackup(rnd1, one);
        PrepareEarlierBackup(rnd8, eight);
        ExpectSame(in1(RunConfiguration(one.backup)), as1(RunConfiguration(eight.backup)),
                   "backup");
        ExpectSame(in1(RunConfiguration(one.backup)), as1(RunConfiguration(eight.backup)),
                   "second backup");
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace molk
