/*
 * Plays a looping picture of a lens circling over a folder. Start shows the widget and runs the
 * timer; each tick advances frame_ and asks for a repaint. paintEvent works out the lens position
 * from frame_ alone, so resetting that number is enough for Stop to rewind the picture.
 */
#include "window/findanimation.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace molk::window {

FindAnimation::FindAnimation(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Frame 15 is followed by 0, so a full turn takes 16 ticks of 80 ms, about 1.3 seconds.
        frame_ = (frame_ + 1) % kFrameCount;
        update();
    });
    hide();
}

void FindAnimation::Start() {
    show();
    timer_.start();
}

void FindAnimation::Stop() {
    timer_.stop();
    frame_ = 0;
    update();
    hide();
}

void FindAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width(), h = height();

    // A folder with two sheets sticking out.
    const QRectF folder(w * 0.08, h * 0.42, w * 0.70, h * 0.46);
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x1f), 1));
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    QPainterPath tab;
    tab.addRoundedRect(QRectF(folder.left(), folder.top() - h * 0.08, w * 0.28, h * 0.12), 2, 2);
    p.drawPath(tab);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
    p.drawRect(QRectF(folder.left() + w * 0.10, folder.top() - h * 0.14, w * 0.36, h * 0.30));
    p.drawRect(QRectF(folder.left() + w * 0.24, folder.top() - h * 0.06, w * 0.36, h * 0.30));
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x1f), 1));
    p.setBrush(QColor(0xf7, 0xd8, 0x6a));
    // Drawn after the sheets so that it covers their lower parts and they seem to stick out of it.
    p.drawRoundedRect(folder, 2, 2);

    // The glass circles over the folder, one turn per kFrameCount frames.
    const qreal angle = 2 * std::numbers::pi * frame_ / kFrameCount;
    // Since y grows downwards the lens moves clockwise: frame 0 is at the right, frame 4 (a
    // quarter turn) at the bottom.
    const QPointF centre(w * 0.46 + std::cos(angle) * w * 0.16,
                         h * 0.46 + std::sin(angle) * h * 0.12);
    const qreal r = std::min(w, h) * 0.17;
    const QPointF handle = centre + QPointF(r * 0.75, r * 0.75);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), std::max(2.0, r * 0.45), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handle, handle + QPointF(r * 0.9, r * 0.9));
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), std::max(1.5, r * 0.25)));
    // Partly transparent, so the folder shows through the glass.
    p.setBrush(QColor(0xcf, 0xe8, 0xff, 0xb0));
    p.drawEllipse(centre, r, r);
}

}  // namespace molk::window
