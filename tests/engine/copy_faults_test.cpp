// A run under faults tells the truth: files that go between the listing and the copy, sources
// that change while they are copied, folders that cannot be looked at, a destination disk that
// goes away or is changed, a stop in the middle of a copy, rights that change after the backup,
// times in the future and attributes the destination refuses.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/run_worker_harness.h"
#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/fs_test_tree.h"
#include "platform/fsops.h"
#include "platform/system.h"

namespace molk {
namespace {

using testing::AddEntry;
using testing::RunResult;
using testing::RunToEnd;
using testing::SmallTmpfs;
using testing::TempTree;

constexpr FILETIME kSecond = platform::kFileTimeUnitsPerSecond;
constexpr FILETIME kDay = 86400 * kSecond;
const FILETIME kBase = platform::FileTimeFromUnix(1700000000, 0);

// The test's hooks behind the copy's seams, cleared by the fixture.
std::function<void(int)> gBefore, gAfter;
void CallBefore(int in, int) {
    if (gBefore) gBefore(in);
}
void CallAfter(int in, int) {
    if (gAfter) gAfter(in);
}
std::atomic<std::uint64_t> gFailingInode{0};
int FailTheTarget(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_ino == gFailingInode.load() ? EIO : 0;
}

std::uint64_t InodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

class CopyFaultsRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        platform::CopyTestSeams().beforeContent = &CallBefore;
        platform::CopyTestSeams().afterContent = &CallAfter;
    }
    void TearDown() override {
        platform::CopyTestSeams() = platform::CopySeams{};
        platform::DirTestSeams() = platform::DirSeams{};
        gBefore = nullptr;
        gAfter = nullptr;
    }
    // Runs one entry with the given number of threads; `messages` gets every message (UTF-8).
    RunResult Run(const std::string& src, const std::string& dst, int threads = 1,
                  std::vector<RunWorker::RunMessage>* messages = nullptr,
                  const testing::PromptHandler& onPrompt = nullptr) {
        EntryList list;
        AddEntry(list, src, dst);
        auto take = [&](RunWorker& w) {
            if (during_) during_(w);
            if (messages == nullptr) return;
            for (auto& m : w.TakeMessages()) {
                m.text = testing::U(m.text);
                messages->push_back(std::move(m));
            }
        };
        return RunToEnd(
            list, onPrompt,
            [&](RunWorker& w) {
                w.SetThreads(threads);
                worker_ = &w;
            },
            take);
    }
    RunWorker* worker_ = nullptr;
    std::function<void(RunWorker&)> during_;  // on the test's thread, on every turn of the run
    TempTree t;
};

const testing::Record* Failed(const RunResult& r) {
    for (const auto& rec : r.records)
        if (rec.status >= StatusCode(CopyStatus::kBadDestination)) return &rec;
    return nullptr;
}

// ---- Sources that change ----

TEST_F(CopyFaultsRun, AFileThatWentBetweenTheListingAndItsCopyIsPassedOverWhateverTheThreads) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::error_code ec;
        std::filesystem::remove_all(t.Path("src"), ec);
        std::filesystem::remove_all(t.Path("dst"), ec);
        std::map<std::uint64_t, std::string> folderOf;
        for (const char* folder : {"a", "b"})
            for (int i = 0; i < 20; ++i) {
                const std::string rel = std::string("src/") + folder + "/f" + std::to_string(i);
                t.WriteFile(rel, "content", kBase);
                folderOf[InodeOf(t.Path(rel))] = folder;
            }
        // The first copy removes every file of the other folder, which the walk (and, with
        // threads, the listing ahead of it) may have seen already.
        std::string kept;
        gBefore = [&](int in) {
            if (!kept.empty()) return;
            struct stat st {};
            ::fstat(in, &st);
            kept = folderOf[st.st_ino];
            const std::string other = kept == "a" ? "b" : "a";
            for (int i = 0; i < 20; ++i) t.Remove("src/" + other + "/f" + std::to_string(i));
        };
        RunResult r = Run(t.Path("src"), t.Path("dst"), threads);
        EXPECT_EQ(Failed(r), nullptr) << Failed(r)->name << " " << Failed(r)->word;
        EXPECT_EQ(r.records.size(), 20u);
        EXPECT_EQ(r.found, 20);
        EXPECT_EQ(r.copied, 20);
        EXPECT_EQ(r.errors, 0);
        EXPECT_EQ(r.summary, "20 個のファイルをコピーしました。");
        gBefore = nullptr;
    }
}

TEST_F(CopyFaultsRun, AFileRewrittenDuringEachTryIsAFailureThatKeepsTheOldBackup) {
    t.WriteFile("src/log", "first line\n", kBase);
    t.WriteFile("src/steady", "steady", kBase);
    t.WriteFile("dst/log", "the backup of yesterday", kBase - kDay);
    gAfter = [&](int in) {
        struct stat st {};
        ::fstat(in, &st);
        if (st.st_ino == InodeOf(t.Path("src/log")))
            std::ofstream(t.Path("src/log"), std::ios::app) << "another line\n";
    };
    RunResult r = Run(t.Path("src"), t.Path("dst"));
    const testing::Record* log = r.Find("log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->status, StatusCode(CopyStatus::kWriteFailed));
    EXPECT_EQ(log->reason, platform::kErrorChangedWhileCopied);
    EXPECT_EQ(testing::U(platform::ErrorText(log->reason)), "コピー中に変更されました");
    EXPECT_EQ(t.Read("dst/log"), "the backup of yesterday");
    EXPECT_EQ(t.Read("dst/steady"), "steady");
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

// ---- Folders that cannot be looked at ----

TEST_F(CopyFaultsRun, ASourceRootOrSubfolderThatCannotBeLookedAtIsAnErrorNamingIt) {
    t.WriteFile("src/top.txt", "top", kBase);
    t.WriteFile("src/sub/inner.txt", "inner", kBase);
    platform::DirTestSeams().statOpenFolder = &FailTheTarget;
    const std::string reason = testing::U(platform::ErrorText(EIO));
    struct {
        const char* name;
        std::string failing;
        std::string message;
        int copied;
    } cases[] = {
        {"the source root", t.Path("src"),
         "コピー元 " + t.Path("src") + " を読み込めません（" + reason + "）。", 0},
        {"a subfolder", t.Path("src/sub"),
         "フォルダ " + t.Path("src/sub") + " を読み込めません（" + reason + "）。", 1},
    };
    for (const auto& c : cases) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            std::error_code ec;
            std::filesystem::remove_all(t.Path("dst"), ec);
            gFailingInode = InodeOf(c.failing);
            std::vector<RunWorker::RunMessage> messages;
            RunResult r = Run(t.Path("src"), t.Path("dst"), threads, &messages);
            EXPECT_EQ(r.errors, 1);
            EXPECT_EQ(r.error, c.message);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].error, EIO);
            EXPECT_EQ(r.copied, c.copied);
            // What the rest of the tree gave is said before the error.
            EXPECT_EQ(r.summary, c.copied > 0
                                     ? std::to_string(c.copied) +
                                           " 個のファイルをコピーしました。エラーがあります。"
                                     : std::string("エラーがあります。"));
        }
    }
}

// ---- A destination disk that goes away or is changed ----

TEST_F(CopyFaultsRun, AfterTheDiskWentAwayNothingIsWrittenToTheFolderItWasMountedOn) {
    SmallTmpfs disk(t, "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    t.WriteFile("one/a.txt", "a", kBase);
    t.WriteFile("two/b.txt", "b", kBase);
    // Pulled (lazily unmounted) while the first source is copied.
    bool pulled = false;
    gBefore = [&](int) {
        if (!pulled) pulled = ::umount2(t.Path("disk").c_str(), MNT_DETACH) == 0;
    };
    EntryList list;
    AddEntry(list, t.Path("one") + ";" + t.Path("two"), t.Path("disk/bk"));
    RunResult r = RunToEnd(list);
    ASSERT_TRUE(pulled);
    EXPECT_EQ(r.error, "コピー先 " + t.Path("disk/bk") + " が別のディスクに変わりました。");
    EXPECT_GE(r.errors, 1);
    ASSERT_NE(r.Find("b.txt"), nullptr);
    EXPECT_EQ(r.Find("b.txt")->status, StatusCode(CopyStatus::kBadDestination));
    // The bare folder below the mount point holds nothing of the run.
    EXPECT_TRUE(t.Names("disk").empty());
}

// The names of a folder in the order the walk lists them.
std::vector<std::string> ListingOrder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

TEST_F(CopyFaultsRun, TheNewDiskOfADiskChangeIsNeverWalked) {
    // The destination is a folder of the source that a disk is mounted on; the walk reaches it
    // only after the disk change (it comes later in the listing than the folder being copied).
    t.MakeDir("src/one");
    t.MakeDir("src/two");
    const std::vector<std::string> order = ListingOrder(t.Path("src"));
    ASSERT_EQ(order.size(), 2u);
    const std::string copied = order[0], mountedOn = order[1];
    t.WriteFile("src/" + copied + "/big.bin", std::string(200 * 1024, 'b'), kBase);
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        SmallTmpfs small(t, "src/" + mountedOn, 64 * 1024);
        if (!small.mounted()) GTEST_SKIP() << small.why();
        bool changed = false;
        platform::UniqueFd oldDisk;
        RunResult r = Run(
            t.Path("src"), t.Path("src/" + mountedOn), threads, nullptr,
            [&](const DiskPromptTexts&) {
                // The old disk stays in use elsewhere, so that the new one gets another
                // device number (a freed one would be given again, with the same root).
                oldDisk.reset(::open(t.Path("src/" + mountedOn).c_str(), O_RDONLY | O_DIRECTORY));
                ::umount2(t.Path("src/" + mountedOn).c_str(), MNT_DETACH);
                changed = ::mount("tmpfs", t.Path("src/" + mountedOn).c_str(), "tmpfs", 0,
                                  "size=4m") == 0;
                // What the new disk holds already: the walk would find it if it went in.
                t.WriteFile("src/" + mountedOn + "/on-the-new-disk.txt", "x", kBase);
                return kPromptOk;
            });
        ASSERT_TRUE(changed);
        EXPECT_EQ(r.found, 1);
        ASSERT_EQ(r.records.size(), 1u);
        EXPECT_EQ(r.records[0].status, StatusCode(CopyStatus::kNew));
        EXPECT_TRUE(t.Exists("src/" + mountedOn + "/" + copied + "/big.bin"));
        // Not walked, so not copied into itself.
        EXPECT_FALSE(t.Exists("src/" + mountedOn + "/" + mountedOn));
        EXPECT_EQ(r.Find("on-the-new-disk.txt"), nullptr);
        ::umount2(t.Path("src/" + mountedOn).c_str(), MNT_DETACH);
    }
}

// ---- A stop in the middle of a copy ----

TEST_F(CopyFaultsRun, AStopMidCopyAbandonsItAndTheRecordSaysSo) {
    t.WriteFile("src/big.bin", std::string(4 << 20, 'x'), kBase);
    t.WriteFile("dst/big.bin", "the older backup", kBase - kDay);
    // Ctrl-C as the content starts: asked for on the test's thread, as the window or the
    // runner's signal handling asks, while the copy waits for it.
    std::atomic<bool> copying{false}, asked{false};
    gBefore = [&](int) {
        copying = true;
        for (int i = 0; i < 5000 && !asked; ++i) ::usleep(1000);
    };
    during_ = [&](RunWorker& w) {
        if (copying && !asked) {
            w.Terminate();
            asked = true;
        }
    };
    RunResult r = Run(t.Path("src"), t.Path("dst"));
    ASSERT_NE(r.Find("big.bin"), nullptr);
    EXPECT_EQ(r.Find("big.bin")->status, StatusCode(CopyStatus::kWriteFailed));
    EXPECT_EQ(r.Find("big.bin")->reason, platform::kErrorCopyInterrupted);
    EXPECT_EQ(r.summary, "中断しました。");
    EXPECT_EQ(t.Read("dst/big.bin"), "the older backup");
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

// ---- Rights, times and attributes ----

TEST_F(CopyFaultsRun, AModeNarrowedAfterTheBackupReachesTheBackupWithoutACopy) {
    t.WriteFile("src/private.txt", "mine", kBase);
    ASSERT_EQ(::chmod(t.Path("src/private.txt").c_str(), 0644), 0);
    RunResult first = Run(t.Path("src"), t.Path("dst"));
    ASSERT_EQ(first.copied, 1);
    ASSERT_EQ(::chmod(t.Path("src/private.txt").c_str(), 0600), 0);
    const std::uint64_t copy = InodeOf(t.Path("dst/private.txt"));
    RunResult second = Run(t.Path("src"), t.Path("dst"));
    EXPECT_TRUE(second.records.empty());  // up to date
    struct stat st {};
    ASSERT_EQ(::stat(t.Path("dst/private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_ino, copy);  // the same file, not a new copy
}

TEST_F(CopyFaultsRun, AFolderNarrowedAfterTheBackupNarrowsItsBackupFolder) {
    t.WriteFile("src/priv/diary.txt", "day one", kBase);
    ASSERT_EQ(::chmod(t.Path("src/priv").c_str(), 0755), 0);
    ASSERT_EQ(Run(t.Path("src"), t.Path("dst")).copied, 1);
    struct stat st {};
    ASSERT_EQ(::stat(t.Path("dst/priv").c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0755u);
    // Narrowed in the source; a folder the user closed further in the backup stays so.
    ASSERT_EQ(::chmod(t.Path("src/priv").c_str(), 0750), 0);
    t.WriteFile("src/priv/diary.txt", "day one, day two", kBase + 10'000'000);
    EXPECT_EQ(Run(t.Path("src"), t.Path("dst")).copied, 1);
    ASSERT_EQ(::stat(t.Path("dst/priv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(::chmod(t.Path("dst/priv").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(t.Path("src/priv").c_str(), 0755), 0);
    Run(t.Path("src"), t.Path("dst"));
    ASSERT_EQ(::stat(t.Path("dst/priv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // never widened
}

TEST_F(CopyFaultsRun, TimesInTheFutureAreToldAndADestinationTimeInTheFutureProvesNothing) {
    const FILETIME now = platform::NowFileTime();
    t.WriteFile("src/ahead.txt", "from a camera with its clock wrong", now + 3 * kDay);
    t.WriteFile("src/fixed.txt", "the right time again", now - kDay);
    // Backed up when its time was wrong, of the same size: a time ahead of the clock is not
    // taken for "the backup is newer".
    t.WriteFile("dst/fixed.txt", "the wrong time then!", now + 3 * kDay);
    std::vector<RunWorker::RunMessage> messages;
    RunResult r = Run(t.Path("src"), t.Path("dst"), 1, &messages);
    ASSERT_NE(r.Find("fixed.txt"), nullptr);
    EXPECT_EQ(r.Find("fixed.txt")->status, StatusCode(CopyStatus::kUpdated));
    EXPECT_EQ(t.Read("dst/fixed.txt"), "the right time again");
    EXPECT_EQ(r.errors, 0);
    std::vector<std::string> warnings;
    for (const auto& m : messages) {
        EXPECT_TRUE(m.warning) << m.text;
        warnings.push_back(m.text);
    }
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "ファイル " + t.Path("src/ahead.txt") + " の更新日時が 1 日以上先の日時です。",
                  "ファイル " + t.Path("src/fixed.txt") +
                      " のコピー先の更新日時が 1 日以上先の日時です。",
              }));
    // Now in step: up to date, and nothing more to say of it.
    messages.clear();
    RunResult again = Run(t.Path("src"), t.Path("dst"), 1, &messages);
    EXPECT_EQ(again.Find("fixed.txt"), nullptr);
    EXPECT_EQ(messages.size(), 1u);  // the source still ahead
}

// Runs `body` as the ordinary user nobody in a child process; its exit code (0: all held).
int AsNobody(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 101;
    return WEXITSTATUS(status);
}

// A folder's access ACL as the kernel stores it: the owner rwx, the user `denied` nothing, the
// group and everyone else r-x.
std::string FolderAclDenying(std::uint32_t denied) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t kVersion = 2, kUndefined = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 7, kUndefined},
                             {0x02, 0, denied},
                             {0x04, 5, kUndefined},
                             {0x10, 5, kUndefined},
                             {0x20, 5, kUndefined}};
    std::string out(reinterpret_cast<const char*>(&kVersion), 4);
    out.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return out;
}

int RefuseAcls(int fd, const char* name, const void* value, std::size_t size, int flags) {
    if (std::strncmp(name, "system.posix_acl", 16) == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::fsetxattr(fd, name, value, size, flags);
}

TEST_F(CopyFaultsRun, AFolderAnAclClosesToAUserStaysClosedInTheBackup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
    t.WriteFile("src/closed/inside.txt", "for some eyes only", kBase);
    ::chmod(t.Path("src/closed").c_str(), 0755);
    ::chmod(t.Path("src/closed/inside.txt").c_str(), 0644);
    const std::string acl = FolderAclDenying(65534);
    if (::setxattr(t.Path("src/closed").c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                   0) != 0)
        GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    ::chmod(t.root().c_str(), 0755);
    ::chmod(t.Path("src").c_str(), 0755);
    auto nobodyReads = [&](const std::string& path) {
        return AsNobody([&] {
                   const int fd = ::open(path.c_str(), O_RDONLY);
                   return fd >= 0 ? 0 : errno == EACCES ? 1 : 2;
               }) == 0;
    };
    ASSERT_FALSE(nobodyReads(t.Path("src/closed/inside.txt")));
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the destination refuses ACLs" : "the destination takes them");
        std::error_code ec;
        std::filesystem::remove_all(t.Path("dst"), ec);
        t.MakeDir("dst");
        ::chmod(t.Path("dst").c_str(), 0755);
        platform::CopyTestSeams().fsetxattr = refused ? &RefuseAcls : nullptr;
        std::vector<RunWorker::RunMessage> messages;
        RunResult r = Run(t.Path("src"), t.Path("dst"), 1, &messages);
        ASSERT_EQ(r.copied, 1);
        EXPECT_FALSE(nobodyReads(t.Path("dst/closed/inside.txt")));
        EXPECT_EQ(messages.size(), refused ? 1u : 0u);
        if (refused && !messages.empty()) {
            EXPECT_EQ(messages[0].text,
                      "コピー先 " + t.Path("dst") +
                          " はアクセス制御リスト (ACL) を保存できません。ACL "
                          "のあるファイルとフォルダのコピーは所有者だけが使えるようにしました。");
        }
    }
}

// Denying one user by an ACL, or adding an attribute, leaves the permission bits as they were:
// only the source's change time says the rights moved after the backup. They reach the backup on
// the next run, without a copy.
TEST_F(CopyFaultsRun, AnAclOrAttributeAddedAfterTheBackupReachesTheBackupWithoutACopy) {
    t.WriteFile("src/shared.txt", "for some eyes only", kBase);
    ASSERT_EQ(::chmod(t.Path("src/shared.txt").c_str(), 0644), 0);
    ASSERT_EQ(Run(t.Path("src"), t.Path("dst")).copied, 1);
    const std::uint64_t copy = InodeOf(t.Path("dst/shared.txt"));
    // user rw-, nobody ---, group r--, mask r--, other r--: the bits stay 0644.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t kVersion = 2, kUndefined = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, kUndefined},
                             {0x02, 0, 65534},
                             {0x04, 4, kUndefined},
                             {0x10, 4, kUndefined},
                             {0x20, 4, kUndefined}};
    std::string acl(reinterpret_cast<const char*>(&kVersion), 4);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    const std::string src = t.Path("src/shared.txt"), dst = t.Path("dst/shared.txt");
    if (::setxattr(src.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    const bool attributes = ::setxattr(src.c_str(), "user.later", "x", 1, 0) == 0;
    struct stat st {};
    ASSERT_EQ(::stat(src.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, 0644u);
    RunResult second = Run(t.Path("src"), t.Path("dst"));
    EXPECT_TRUE(second.records.empty());  // up to date
    EXPECT_EQ(InodeOf(dst), copy);        // not copied again
    std::string got(acl.size() + 16, '\0');
    const ssize_t size = ::getxattr(dst.c_str(), "system.posix_acl_access", got.data(), got.size());
    ASSERT_GT(size, 0) << std::strerror(errno);
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(size)), acl);
    if (attributes) {
        char value[4] = {};
        EXPECT_EQ(::getxattr(dst.c_str(), "user.later", value, sizeof value), 1);
        EXPECT_EQ(value[0], 'x');
    }
}

TEST_F(CopyFaultsRun, AFoldersDefaultAclGivesTheCopiesNoMoreThanTheSourcesHave) {
    // The folder hands a user read rights to what is made in it from now on; the file in it was
    // there before and is closed to that user. Its copy, made in the backup of the folder (which
    // takes the default ACL along), must stay closed too.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
    t.WriteFile("src/shared/old.txt", "from before the folder was shared", kBase);
    ::chmod(t.Path("src/shared/old.txt").c_str(), 0640);
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t kVersion = 2, kUndefined = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 7, kUndefined},
                             {0x02, 5, 65534},
                             {0x04, 5, kUndefined},
                             {0x10, 5, kUndefined},
                             {0x20, 0, kUndefined}};
    std::string acl(reinterpret_cast<const char*>(&kVersion), 4);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    if (::setxattr(t.Path("src/shared").c_str(), "system.posix_acl_default", acl.data(), acl.size(),
                   0) != 0)
        GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    for (const std::string& p : {t.root(), t.Path("src"), t.Path("src/shared")})
        ::chmod(p.c_str(), 0755);
    t.MakeDir("dst");
    ::chmod(t.Path("dst").c_str(), 0755);
    auto nobodyReads = [&](const std::string& path) {
        return AsNobody([&] { return ::open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1; }) == 0;
    };
    ASSERT_FALSE(nobodyReads(t.Path("src/shared/old.txt")));
    RunResult r = Run(t.Path("src"), t.Path("dst"));
    ASSERT_EQ(r.copied, 1);
    char value[256];
    EXPECT_EQ(
        ::getxattr(t.Path("dst/shared").c_str(), "system.posix_acl_default", value, sizeof value),
        static_cast<ssize_t>(acl.size()));  // the folder still hands it down
    EXPECT_FALSE(nobodyReads(t.Path("dst/shared/old.txt")));
    struct stat st {};
    ASSERT_EQ(::stat(t.Path("dst/shared/old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

int RefuseUserAttributes(int fd, const char* name, const void* value, std::size_t size, int flags) {
    if (std::strncmp(name, "user.", 5) == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::fsetxattr(fd, name, value, size, flags);
}

TEST_F(CopyFaultsRun, AttributesTheDestinationRefusesAreToldOnceForTheRun) {
    for (const char* name : {"src/one/a", "src/one/b", "src/two/c"}) {
        t.WriteFile(name, "tagged", kBase);
        if (::setxattr(t.Path(name).c_str(), "user.molk.tag", "x", 1, 0) != 0)
            GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    platform::CopyTestSeams().fsetxattr = &RefuseUserAttributes;
    std::vector<RunWorker::RunMessage> messages;
    EntryList list;
    RunResult r = Run(t.Path("src"), t.Path("dst"), 1, &messages);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(r.errors, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].warning);
    EXPECT_EQ(messages[0].text,
              "コピー先 " + t.Path("dst") +
                  " は拡張属性の一部を保存できません。それらはコピーされていません。");
}

}  // namespace
}  // namespace molk
