#include "window/disk_change_prompt.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>

#include "window/qtext.h"
#include "window/uifonts.h"

namespace molk::window {
namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

enum class Glyph { Ok, Ignore, Abort };

// The buttons' glyphs, one family drawn here: a white mark on a coloured disc. Styles give icons
// for some dialog buttons and not for others, which would leave the three buttons unlike.
QIcon GlyphIcon(Glyph glyph) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        const QColor disc = glyph == Glyph::Ok       ? QColor(0x2e, 0x8b, 0x3e)
                            : glyph == Glyph::Ignore ? QColor(0x2f, 0x6f, 0xc0)
                                                     : QColor(0xc8, 0x32, 0x2a);
        p.setPen(QPen(disc.darker(130), 1));
        p.setBrush(disc);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath mark;
        switch (glyph) {
            case Glyph::Ok:  // a tick
                mark.moveTo(4.5, 8.5);
                mark.lineTo(7, 11);
                mark.lineTo(11.5, 5);
                break;
            case Glyph::Ignore:  // an arrow past the file
                mark.moveTo(4, 8);
                mark.lineTo(11.5, 8);
                mark.moveTo(8.5, 5);
                mark.lineTo(11.5, 8);
                mark.lineTo(8.5, 11);
                break;
            case Glyph::Abort:  // a cross
                mark.moveTo(5, 5);
                mark.lineTo(11, 11);
                mark.moveTo(11, 5);
                mark.lineTo(5, 11);
                break;
        }
        p.drawPath(mark);
        p.end();
        icon.addPixmap(picture);
    }
    return icon;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, Glyph glyph,
                        const QRect& bounds) {
    auto* button = new QPushButton(GlyphIcon(glyph), caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(bounds);
    button->setAutoDefault(true);
    return button;
}

}  // namespace

DiskChangePrompt::DiskChangePrompt(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("DiskChangePrompt"));
    setWindowTitle(QStringLiteral("ディスク交換 - MOLK"));
    setFont(WindowFont());
    setFixedSize(298, 138);
    setModal(true);

    // The design texts "72KB" only hold the places; every prompt replaces them.
    const QString placeholder = QStringLiteral("72KB");
    lbText1 = MakeLabel(this, "lbText1",
                        QStringLiteral("コピー先が一杯です。ディスクを交換してください。"), 12, 12);
    lbFreeLabel = MakeLabel(this, "lbFreeLabel", QStringLiteral("ディスク空き容量"), 40, 36);
    lbFree = MakeLabel(this, "lbFree", placeholder, 212, 36);
    lbFree->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbFree->resize(51, lbFree->height());
    lbFileLabel = MakeLabel(this, "lbFileLabel", QStringLiteral("ファイル"), 40, 56);
    lbFileLabel->resize(169, lbFileLabel->height());
    lbFile = MakeLabel(this, "lbFile", placeholder, 236, 56);
    lbFile->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbTotalLabel = MakeLabel(this, "lbTotalLabel", QStringLiteral("ディスク全容量"), 40, 76);
    lbTotal = MakeLabel(this, "lbTotal", placeholder, 236, 76);
    lbTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fileRight_ = lbFile->geometry().right();
    // The design's width, or wider where the font sets the message wider: it is never cut.
    setFixedSize(std::max(298, lbText1->geometry().right() + 1 + 12), 138);

    btnOk = MakeButton(this, "btnOk", QStringLiteral("O&K"), Glyph::Ok, QRect(28, 100, 77, 25));
    btnIgnore = MakeButton(this, "btnIgnore", QStringLiteral("無視(&I)"), Glyph::Ignore,
                           QRect(116, 100, 75, 25));
    btnAbort = MakeButton(this, "btnAbort", QStringLiteral("中止(&A)"), Glyph::Abort,
                          QRect(200, 100, 73, 25));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(kPromptOk); });
    connect(btnIgnore, &QPushButton::clicked, this, [this] { done(kPromptIgnore); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { done(kPromptAbort); });
    // The caption keeps its Alt+K; Japanese users reach for Alt+O, the key of the
    // usual "OK(&O)", so that one answers OK as well, pressing the button as its own key does.
    auto* altO = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_O), this);
    connect(altO, &QShortcut::activated, btnOk, [this] { btnOk->animateClick(); });

    setTabOrder(btnAbort, btnOk);
    setTabOrder(btnOk, btnIgnore);
}

void DiskChangePrompt::SetRightAligned(QLabel* label, const QString& text, int right) {
    label->setText(text);
    label->adjustSize();
    const QRect g = label->geometry();
    label->move(right - g.width() + 1, g.top());
}

void DiskChangePrompt::SetTexts(const DiskPromptTexts& texts) {
    lbFileLabel->setText(ToQString(texts.fileLabel));
    SetRightAligned(lbFile, ToQString(texts.fileSize), fileRight_);
    lbFree->setText(ToQString(texts.freeSpace));
    SetRightAligned(lbTotal, ToQString(texts.totalSize), fileRight_);
}

int DiskChangePrompt::Ask(const DiskPromptTexts& texts) {
    SetTexts(texts);
    return exec();
}

void DiskChangePrompt::Open(const DiskPromptTexts& texts) {
    SetTexts(texts);
    open();
}

void DiskChangePrompt::reject() {
    done(kPromptAbort);
}

void DiskChangePrompt::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
    // Every prompt opens on the default button, so Enter means OK whatever the last answer was.
    btnOk->setDefault(true);
    btnOk->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

}  // namespace molk::window
