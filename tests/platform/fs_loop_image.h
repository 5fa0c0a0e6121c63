#pragma once
// A small ext4 file system in an image file, loop-mounted on a fresh folder below a test tree and
// unmounted at the end; made with 128-byte inodes, which keep whole-second times only. Needs
// mkfs.ext4 and the right to mount; tests skip with why() where either is missing.
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs_test_tree.h"

namespace molk::testing {

class WholeSecondExt4 {
  public:
    WholeSecondExt4(const TempTree& tree, std::string_view relative)
        : dir_(tree.Path(relative)), image_(tree.Path(std::string(relative) + ".img")) {
        std::filesystem::create_directories(dir_);
        const std::string make = "truncate -s 16M '" + image_ + "' && mkfs.ext4 -q -F -I 128 '" +
                                 image_ + "' >/dev/null 2>&1 && mount -o loop '" + image_ +
                                 "' '" + dir_ + "' >/dev/null 2>&1";
        mounted_ = std::system(make.c_str()) == 0;
    }
    ~WholeSecondExt4() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove(image_, ec);
    }
    WholeSecondExt4(const WholeSecondExt4&) = delete;
    WholeSecondExt4& operator=(const WholeSecondExt4&) = delete;

    bool mounted() const { return mounted_; }
    std::string why() const {
        return "cannot make and loop-mount an ext4 image here (needs mkfs.ext4 and root)";
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    std::string image_;
    bool mounted_ = false;
};

}  // namespace molk::testing
