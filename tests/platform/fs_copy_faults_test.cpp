// The copy under faults: a source that grows or is rewritten while it is copied, a stop request
// in the middle of a copy, a file system without locks, and the rights of the copy (owner, group,
// ACL, extended attributes) never wider than the source's.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/copy_reason.h"
#include "platform/copyfile.h"
#include "platform/dirlist.h"
#include "platform/fs_loop_image.h"
#include "platform/fs_test_tree.h"
#include "platform/fsops.h"

namespace molk::platform {
namespace {

using molk::testing::LoopImage;
using molk::testing::TempTree;

// The test's own hooks behind the copy's seams; cleared by each fixture.
std::function<void(int, int)> gBefore, gAfter;
void CallBefore(int in, int out) {
    if (gBefore) gBefore(in, out);
}
void CallAfter(int in, int out) {
    if (gAfter) gAfter(in, out);
}

std::uint64_t SizeOfFd(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return static_cast<std::uint64_t>(st.st_size);
}

void Append(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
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

class CopyFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.ok());
        t.MakeDir("src");
        t.MakeDir("dst");
        ASSERT_EQ(OpenFolderPath(t.Path("src"), src), 0);
        ASSERT_EQ(OpenFolderPath(t.Path("dst"), dst), 0);
        CopyTestSeams().beforeContent = &CallBefore;
        CopyTestSeams().afterContent = &CallAfter;
    }
    void TearDown() override {
        CopyTestSeams() = CopySeams{};
        gBefore = nullptr;
        gAfter = nullptr;
    }
    CopyResult Copy(const char* name, CopyWays* ways = nullptr,
                    const CopyControl* control = nullptr) {
        return SafeCopyFile(src.get(), name, dst.get(), name, nullptr, ways, control);
    }

    // What the copy would have learned of the file systems for this way (it starts afresh for
    // another source file system than the one the ways were learned for).
    CopyWays WaysFor(const struct Way& way) const;

    TempTree t;
    UniqueFd src, dst;
};

// Each way the copy can take, forced through what it has learned the file systems refuse.
struct Way {
    const char* name;
    bool noClone, noKernelCopy;
};
CopyWays CopyFaults::WaysFor(const Way& way) const {
    struct stat st {};
    ::fstat(src.get(), &st);
    CopyWays ways;
    ways.sourceDevice = st.st_dev;
    ways.noClone = way.noClone;
    ways.noKernelCopy = way.noKernelCopy;
    return ways;
}

constexpr Way kWays[] = {
    {"the first way that works", false, false},
    {"the kernel's copy", true, false},
    {"reads and writes", true, true},
};

// ---- Sources that change ----

TEST_F(CopyFaults, AGrowingSourceIsCopiedOnlyUpToTheSizeSeenWhenItWasOpened) {
    const std::string first(3 << 20, 'a');  // more than one block of the plain copy
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        t.WriteFile("src/log", first);
        t.Remove("dst/log");
        int tries = 0;
        std::uint64_t firstTry = 0;
        // The writer appends after the copy looked at the file and before it reads it, once.
        gBefore = [&](int, int) {
            if (tries++ == 0) Append(t.Path("src/log"), std::string(1 << 20, 'b'));
        };
        gAfter = [&](int, int out) {
            if (tries == 1) firstTry = SizeOfFd(out);
        };
        CopyWays ways = WaysFor(way);
        CopyResult r = Copy("log", &ways);
        EXPECT_EQ(firstTry, first.size());
        // It moved: copied once more, as it is now, and whole.
        EXPECT_EQ(tries, 2);
        ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
        EXPECT_TRUE(t.Read("dst/log") == first + std::string(1 << 20, 'b'));
    }
}

TEST(CopyFaultsClone, AClonedGrowingSourceIsCutBackToTheSizeSeen) {
    TempTree t;
    ASSERT_TRUE(t.ok());
    LoopImage disk(t, "btrfs", LoopImage::kBtrfs);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string folder = disk.dir();
    std::filesystem::create_directories(folder + "/src");
    std::filesystem::create_directories(folder + "/dst");
    UniqueFd src, dst;
    ASSERT_EQ(OpenFolderPath(folder + "/src", src), 0);
    ASSERT_EQ(OpenFolderPath(folder + "/dst", dst), 0);
    const std::string first(1 << 20, 'a');
    t.WriteFile("btrfs/src/log", first);
    int tries = 0;
    std::uint64_t firstTry = 0;
    gBefore = [&](int, int) {
        if (tries++ == 0) Append(folder + "/src/log", std::string(1 << 20, 'b'));
    };
    gAfter = [&](int, int out) {
        if (tries == 1) firstTry = SizeOfFd(out);
    };
    CopyTestSeams().beforeContent = &CallBefore;
    CopyTestSeams().afterContent = &CallAfter;
    CopyWays ways;
    CopyResult r = SafeCopyFile(src.get(), "log", dst.get(), "log", nullptr, &ways);
    CopyTestSeams() = CopySeams{};
    gBefore = gAfter = nullptr;
    EXPECT_FALSE(ways.noClone);  // the clone was the way taken
    EXPECT_EQ(firstTry, first.size());
    EXPECT_EQ(tries, 2);
    ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
    EXPECT_TRUE(t.Read("btrfs/dst/log") == first + std::string(1 << 20, 'b'));
}

TEST_F(CopyFaults, ASourceThatKeepsChangingIsAFailureAndTheOldBackupStays) {
    struct {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"grows", [](const std::string& p) { Append(p, "more"); }},
        {"rewritten in place, same size",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "XY", 2, 0), 2);
             ::close(fd);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.WriteFile("src/f", "the content of the file");
        t.WriteFile("dst/f", "the old backup");
        int tries = 0;
        gAfter = [&](int, int) {
            ++tries;
            c.change(t.Path("src/f"));
        };
        CopyResult r = Copy("f");
        EXPECT_EQ(tries, 2);
        EXPECT_EQ(r.outcome, CopyOutcome::kFailed);
        EXPECT_EQ(r.error, kErrorChangedWhileCopied);
        EXPECT_STREQ(CopyReasonUtf8(r.error), "コピー中に変更されました");
        EXPECT_EQ(t.Read("dst/f"), "the old backup");
        EXPECT_TRUE(t.TemporaryFiles().empty());
    }
}

TEST_F(CopyFaults, ASourceThatWentBeforeItWasOpenedIsToldApart) {
    CopyResult r = Copy("never-there");
    EXPECT_EQ(r.outcome, CopyOutcome::kFailed);
    EXPECT_TRUE(r.sourceGone);
    bool told = false;
    CopyControl control;
    control.openedContext = &told;
    control.sourceOpened = [](void* c) { *static_cast<bool*>(c) = true; };
    r = Copy("never-there", nullptr, &control);
    EXPECT_FALSE(told);
    t.WriteFile("src/here", "x");
    EXPECT_EQ(Copy("here", nullptr, &control).outcome, CopyOutcome::kCopied);
    EXPECT_TRUE(told);
}

// ---- Stopping ----

TEST_F(CopyFaults, AStopRequestAbandonsTheCopyBetweenBlocks) {
    const std::string big(8 << 20, 'z');
    for (const Way& way : kWays) {
        // The kernel's copy is asked for 16 MiB at a time, more than this whole file: it is seen
        // to stop at its first poll; the plain copy after a few of its 1 MiB blocks as well.
        for (int allowed : {0, way.noKernelCopy ? 2 : 0}) {
            SCOPED_TRACE(std::string(way.name) + ", polls allowed " + std::to_string(allowed));
            t.WriteFile("src/big", big);
            t.WriteFile("dst/big", "the old backup");
            struct Poll {
                int allowed;
                std::atomic<int> seen{0};
            } poll{allowed};
            CopyControl control;
            control.stopContext = &poll;
            control.stopRequested = [](const void* c) {
                auto* p = static_cast<Poll*>(const_cast<void*>(c));
                return p->seen.fetch_add(1) >= p->allowed;
            };
            CopyWays ways = WaysFor(way);
            CopyResult r = Copy("big", &ways, &control);
            if (!way.noClone && !ways.noClone) {
                // A clone is one call and takes no time to stop.
                EXPECT_EQ(r.outcome, CopyOutcome::kCopied);
                continue;
            }
            EXPECT_EQ(r.outcome, CopyOutcome::kFailed);
            EXPECT_EQ(r.error, kErrorCopyInterrupted);
            // Seen at once, not after the whole file: eight blocks of the plain copy.
            EXPECT_EQ(poll.seen.load(), allowed + 1);
            EXPECT_TRUE(t.Read("dst/big") == "the old backup");
            EXPECT_TRUE(t.TemporaryFiles().empty());
        }
    }
}

// ---- A file system without locks ----

int NoLocks(int, int) {
    errno = ENOLCK;
    return -1;
}

TEST_F(CopyFaults, WithoutLocksTheNamedTemporaryFileIsUsedAndNeverLeftBehind) {
    CopyTestSeams().flock = &NoLocks;
    t.WriteFile("src/f", "content");
    t.WriteFile("src/g", "content");
    CopyWays ways;
    ways.noUnnamedFile = true;  // as on a share that has no unnamed files either
    EXPECT_EQ(Copy("f", &ways).outcome, CopyOutcome::kCopied);
    EXPECT_EQ(t.Read("dst/f"), "content");
    // A failed copy removes its temporary file as well: here the destination changed.
    DestinationSeen absent;
    t.WriteFile("dst/g", "appeared meanwhile");
    CopyResult r = SafeCopyFile(src.get(), "g", dst.get(), "g", &absent, &ways);
    EXPECT_EQ(r.error, EEXIST);
    EXPECT_TRUE(t.TemporaryFiles().empty());
    // And a cleaner that cannot lock removes nothing it cannot prove is stale.
    t.WriteFile("dst/.molk-AbCdEf.tmp", "somebody's");
    EXPECT_EQ(RemoveStaleTemporaries(dst.get()), 0);
}

TEST_F(CopyFaults, WithoutLocksTheTimeStepProbeLeavesNoFile) {
    CopyTestSeams().flock = &NoLocks;
    CopyTestSeams().noUnnamedFiles = true;                // the probe takes a name, as on a share
    EXPECT_EQ(DestinationTimeStep(dst.get(), true), 1u);  // nanoseconds here
    EXPECT_TRUE(t.TemporaryFiles().empty());
}

// ---- Access rights ----

// An access ACL as the kernel stores it: the owner rw, the user `denied` nothing, the group and
// everyone else r.
std::string AclDenying(std::uint32_t denied) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t kVersion = 2, kUndefined = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, kUndefined},
                             {0x02, 0, denied},
                             {0x04, 4, kUndefined},
                             {0x10, 4, kUndefined},
                             {0x20, 4, kUndefined}};
    std::string out(reinterpret_cast<const char*>(&kVersion), 4);
    out.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return out;
}

std::string Attribute(const std::string& path, const char* name) {
    char value[512];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")"
                 : std::string(value, static_cast<std::size_t>(n));
}

int RefuseAcl(int fd, const char* name, const void* value, std::size_t size, int flags) {
    if (std::strcmp(name, "system.posix_acl_access") == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::fsetxattr(fd, name, value, size, flags);
}

int RefuseUserAttributes(int fd, const char* name, const void* value, std::size_t size, int flags) {
    if (std::strncmp(name, "user.", 5) == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::fsetxattr(fd, name, value, size, flags);
}

TEST_F(CopyFaults, AnAclThatDeniesAUserStaysOnTheCopyOrTheCopyIsTheOwnersAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
    t.WriteFile("src/secret", "not for nobody");
    ::chmod(t.Path("src/secret").c_str(), 0644);
    const std::string acl = AclDenying(65534);
    if (::setxattr(t.Path("src/secret").c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                   0) != 0)
        GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    for (const std::string& p : {t.root(), t.Path("src"), t.Path("dst")}) ::chmod(p.c_str(), 0755);
    ASSERT_NE(AsNobody([&] { return ::open(t.Path("src/secret").c_str(), O_RDONLY) < 0 ? 0 : 1; }),
              1);

    struct {
        const char* name;
        bool refused;
        mode_t mode;
    } cases[] = {{"a destination that takes ACLs", false, 0644},
                 {"a destination that refuses them", true, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.Remove("dst/secret");
        CopyTestSeams().fsetxattr = c.refused ? &RefuseAcl : nullptr;
        CopyResult r = Copy("secret");
        ASSERT_EQ(r.outcome, CopyOutcome::kCopied) << r.error;
        EXPECT_EQ((r.notes & kNoteAclDropped) != 0, c.refused);
        struct stat st {};
        ASSERT_EQ(::stat(t.Path("dst/secret").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (!c.refused) {
            EXPECT_EQ(Attribute(t.Path("dst/secret"), "system.posix_acl_access"), acl);
        }
        // Whatever the destination keeps, the user the source denies cannot read the copy.
        EXPECT_EQ(AsNobody([&] {
                      const int fd = ::open(t.Path("dst/secret").c_str(), O_RDONLY);
                      return fd < 0 && errno == EACCES ? 0 : 1;
                  }),
                  0);
    }
}

TEST_F(CopyFaults, UserAttributesAreCopiedAndARefusalIsNoted) {
    t.WriteFile("src/tagged", "content");
    if (::setxattr(t.Path("src/tagged").c_str(), "user.molk.origin", "camera", 6, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    CopyResult r = Copy("tagged");
    ASSERT_EQ(r.outcome, CopyOutcome::kCopied);
    EXPECT_EQ(r.notes, 0);
    EXPECT_EQ(Attribute(t.Path("dst/tagged"), "user.molk.origin"), "camera");

    t.Remove("dst/tagged");
    CopyTestSeams().fsetxattr = &RefuseUserAttributes;
    r = Copy("tagged");
    ASSERT_EQ(r.outcome, CopyOutcome::kCopied);  // the content is the backup; the rest is said
    EXPECT_EQ(r.notes, kNoteXattrDropped);
    EXPECT_EQ(t.Read("dst/tagged"), "content");
}

TEST_F(CopyFaults, InASetGidFolderTheCopyKeepsTheSourcesGroupOrLosesTheGroupBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set owners";
    // The backup folder hands its group (nogroup) to whatever is made in it.
    ASSERT_EQ(::chown(t.Path("dst").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(t.Path("dst").c_str(), 02777), 0);
    ::chmod(t.root().c_str(), 0755);
    ::chmod(t.Path("src").c_str(), 0755);

    // Root may give the copy the source's group.
    t.WriteFile("src/root-only", "root's");
    ASSERT_EQ(::chmod(t.Path("src/root-only").c_str(), 0640), 0);
    ASSERT_EQ(Copy("root-only").outcome, CopyOutcome::kCopied);
    struct stat st {};
    ASSERT_EQ(::stat(t.Path("dst/root-only").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // An ordinary user may not give it a group it is not in (daemon): the folder's group must
    // not read what the source's group reads.
    t.WriteFile("src/daemons", "the daemon group's");
    ASSERT_EQ(::chown(t.Path("src/daemons").c_str(), 0, 1), 0);
    ASSERT_EQ(::chmod(t.Path("src/daemons").c_str(), 0644), 0);
    EXPECT_EQ(AsNobody([&] { return Copy("daemons").outcome == CopyOutcome::kCopied ? 0 : 1; }), 0);
    ASSERT_EQ(::stat(t.Path("dst/daemons").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(t.Read("dst/daemons"), "the daemon group's");
}

TEST_F(CopyFaults, TheRightsOfAnExistingCopyFollowTheSource) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set owners";
    struct {
        const char* name;
        mode_t sourceMode, copyMode;
        uid_t sourceOwner;
        gid_t sourceGroup;
    } cases[] = {
        {"narrowed", 0600, 0644, 0, 0},
        {"widened", 0644, 0600, 0, 0},
        {"given to another user", 0640, 0640, 65534, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.WriteFile("src/f", "same");
        t.WriteFile("dst/f", "same");
        ASSERT_EQ(::chmod(t.Path("src/f").c_str(), c.sourceMode), 0);
        ASSERT_EQ(::chown(t.Path("src/f").c_str(), c.sourceOwner, c.sourceGroup), 0);
        ASSERT_EQ(::chmod(t.Path("dst/f").c_str(), c.copyMode), 0);
        const FILETIME before = t.LastWrite("dst/f");
        EXPECT_EQ(MatchSourceRights(src.get(), "f", dst.get(), "f"), 0);
        struct stat st {};
        ASSERT_EQ(::stat(t.Path("dst/f").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.sourceMode);
        EXPECT_EQ(st.st_uid, c.sourceOwner);
        EXPECT_EQ(st.st_gid, c.sourceGroup);
        EXPECT_EQ(t.LastWrite("dst/f"), before);  // the content is not touched
    }
}

TEST_F(CopyFaults, AReadOnlyCopyIsReplacedOnlyWhenTheCallerSaysSo) {
    t.WriteFile("src/f", "second");
    t.WriteFile("dst/f", "first");
    ASSERT_EQ(::chmod(t.Path("dst/f").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(t.Path("src/f").c_str(), 0444), 0);
    EXPECT_EQ(Copy("f").error, EACCES);
    EXPECT_EQ(t.Read("dst/f"), "first");
    CopyControl control;
    control.replaceReadOnly = true;
    EXPECT_EQ(Copy("f", nullptr, &control).outcome, CopyOutcome::kCopied);
    EXPECT_EQ(t.Read("dst/f"), "second");
    struct stat st {};
    ASSERT_EQ(::stat(t.Path("dst/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

}  // namespace
}  // namespace molk::platform
