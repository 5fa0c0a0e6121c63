/*
 * Builds a small dialog with hand-placed pixel positions and no layout manager. The constructor
 * creates the contents once, while showEvent works out the position again at each showing, so the
 * box follows an owner that has moved. The labels and the button are children of the dialog, which
 * deletes them with itself.
 */
#include "window/about_box.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "resources/version.h"
#include "window/icons.h"
#include "window/uifonts.h"

namespace molk::window {

// CustomizeWindowHint turns off the default title-bar set, so only the title and the close button
// named here are asked for.
AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    LoadIconResources();
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFont(WindowFont());
    setFixedSize(263, 103);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgIcon"));
    icon->setPixmap(QIcon(QStringLiteral(":/icons/molk-about.png")).pixmap(32, 32));
    icon->setGeometry(16, 16, 32, 32);

    auto* name = new QLabel(QStringLiteral(MOLK_PRODUCT_NAME), this);
    name->setObjectName(QStringLiteral("lbProductName"));
    QFont nameFont = WindowFont();
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setGeometry(64, 12, 140, 22);

    auto* version = new QLabel(QStringLiteral("Version " MOLK_PRODUCT_VERSION), this);
    version->setObjectName(QStringLiteral("lbVersion"));
    version->setGeometry(64, 36, 140, 16);

    auto* build = new QLabel(QStringLiteral(MOLK_BUILD_TEXT), this);
    build->setObjectName(QStringLiteral("lbBuild"));
    build->move(220, 28);
    // The label takes its text's width from x = 220, which leaves 43 pixels before the fixed width
    // of 263 cuts it off.
    build->adjustSize();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(76, 68, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutBox::showEvent(QShowEvent* event) {
    // Over the middle of the window that owns it, where the user looks; without one, the screen's.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    QRect frame = frameGeometry();
    if (owner != nullptr && owner->isVisible()) {
        // Both rectangles include the window frame, and move() also places the frame's corner, so
        // the title bar counts in the centring.
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

}  // namespace molk::window
