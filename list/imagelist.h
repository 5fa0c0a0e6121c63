#pragma once
// The result list's small-icon image list, and the icon kind that Qt-backed registries make.
// Created and used on the window's thread (QIcon needs the application object).
#include <QIcon>
#include <QList>
#include <QPixmap>

#include "list/icon.h"

namespace molk {

class QtIcon : public Icon {
  public:
    explicit QtIcon(QIcon icon) : icon(std::move(icon)) {}
    QIcon icon;
};

// Owned by the window; the file-type manager appends to it and the list view draws from it.
class QtImageList : public ImageList {
  public:
    static constexpr int kIconSize = 16;

    // A QtIcon is copied as it is; any other kind becomes a null icon at its position.
    int Add(const Icon& icon) override;
    int Count() const override { return static_cast<int>(icons_.size()); }

    // The icon at a position; a null icon outside 0..Count()-1.
    QIcon At(int position) const;
    // The icon drawn at 16x16; a null pixmap outside the list or for a null icon.
    QPixmap Pixmap(int position) const;

  private:
    QList<QIcon> icons_;
};

}  // namespace molk
