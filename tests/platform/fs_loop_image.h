#pragma once
// A small file system in an image file, loop-mounted on a fresh folder below a test tree and
// unmounted at the end: ext4 with 128-byte inodes (whole-second times only), FAT (two-second
// times, no permission bits, no unnamed files) or btrfs (files cloned, not copied). Needs
// mkfs.ext4 / mkfs.vfat / mkfs.btrfs and the right to mount; tests skip with why() where either
// is missing.
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs_test_tree.h"

namespace molk::testing {

class LoopImage {
  public:
    enum Kind { kWholeSecondExt4, kFat, kBtrfs };

    LoopImage(const TempTree& tree, std::string_view relative, Kind kind)
        : dir_(tree.Path(relative)), image_(tree.Path(std::string(relative) + ".img")) {
        std::filesystem::create_directories(dir_);
        const std::string make = kind == kFat     ? "mkfs.vfat '" + image_ + "'"
                                 : kind == kBtrfs ? "mkfs.btrfs -q '" + image_ + "'"
                                                  : "mkfs.ext4 -q -F -I 128 '" + image_ + "'";
        // btrfs wants 114 MiB at least; the image is sparse and holds little of it.
        const std::string size = kind == kBtrfs ? "128M" : "16M";
        const std::string command = "truncate -s " + size + " '" + image_ + "' && " + make +
                                    " >/dev/null 2>&1 && mount -o loop '" + image_ + "' '" + dir_ +
                                    "' >/dev/null 2>&1";
        mounted_ = std::system(command.c_str()) == 0;
    }
    ~LoopImage() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove(image_, ec);
    }
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    bool mounted() const { return mounted_; }
    std::string why() const {
        return "cannot make and loop-mount a file system image here (needs mkfs.ext4, "
               "mkfs.vfat or mkfs.btrfs, the kernel's support and root)";
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    std::string image_;
    bool mounted_ = false;
};

}  // namespace molk::testing
