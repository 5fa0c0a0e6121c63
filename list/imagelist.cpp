/*
 * Keeps the icons in the order they were added and gives them back by position, drawn at list size
 * if asked.
 */
#include "list/imagelist.h"

namespace molk {

int QtImageList::Add(const Icon& icon) {
    const auto* qtIcon = dynamic_cast<const QtIcon*>(&icon);
    icons_.append(qtIcon != nullptr ? qtIcon->icon : QIcon());
    // The first icon makes the size 1 and gets position 0.
    return static_cast<int>(icons_.size()) - 1;
}

QIcon QtImageList::At(int position) const {
    if (position < 0 || position >= icons_.size()) return QIcon();
    return icons_.at(position);
}

QPixmap QtImageList::Pixmap(int position) const {
    const QIcon icon = At(position);
    if (icon.isNull()) return QPixmap();
    return icon.pixmap(kIconSize, kIconSize);
}

}  // namespace molk
