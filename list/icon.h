#pragma once
// The two toolkit-free seams through which file-type icons travel: an Icon made by a registry's
// icon source, and the ImageList that keeps a copy of it. The file-type manager only moves icons
// from one to the other; each image list knows the kind of icon its registry makes.
#include <memory>

namespace molk {

// An icon on its way to an image list. Concrete kinds: QtIcon (imagelist.h), MemoryIcon
// (memory_registry.h). The holder releases it once the image list has taken its copy.
class Icon {
  public:
    virtual ~Icon() = default;
};
using IconPtr = std::unique_ptr<Icon>;

// A list of small (16x16) images addressed by position, 0 first.
class ImageList {
  public:
    virtual ~ImageList() = default;
    // Appends a copy of the icon and returns its position. Always appends exactly one image, so
    // the positions a caller counts stay the list's positions (an icon of a kind the list does not
    // know becomes an empty image).
    virtual int Add(const Icon& icon) = 0;
    virtual int Count() const = 0;
};

}  // namespace molk
