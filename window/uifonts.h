#pragma once
// The window's fonts: the proportional Japanese gothic at 12 pixels for the windows, the
// fixed-pitch one for the edit fields. The original faces come first; where they are missing the
// platform's Japanese gothic stands in (IPA fonts on Linux).
#include <QFont>
#include <QStringList>

namespace molk::window {

inline QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(12);
    return font;
}

inline QFont EditFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                      QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}

}  // namespace molk::window
