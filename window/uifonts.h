#pragma once
// The window's fonts: the proportional Japanese gothic at 12 pixels for the windows, the
// fixed-pitch one for the edit fields. The original faces come first; where they are missing a
// well-hinted Japanese face stands in (Noto Sans CJK JP on Linux, package fonts-noto-cjk), in
// which the "~" of the ignore lists is plainly visible at 12 pixels. IPA's gothics come last.
#include <QFont>
#include <QStringList>

namespace molk::window {

inline QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(12);
    return font;
}

inline QFont EditFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                      QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}

}  // namespace molk::window
