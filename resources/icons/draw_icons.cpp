// Draws MOLK's icons as PNG files into the current folder. The pictures are simple vector shapes,
// so they are kept as this program rather than as a drawing; rerun it after a change:
//   g++ -std=c++20 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_icons
//   (cd resources/icons && QT_QPA_PLATFORM=offscreen /tmp/draw_icons)
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Draws on a 64 x 64 canvas scaled to the size asked for.
void Save(const char* file, int size, const Drawing& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this the background would be noise.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale too: at size 16 the factor is 0.25, and a 1.5 pen draws 0.375 pixels wide.
    p.scale(size / 64.0, size / 64.0);
    draw(p);
    // The painter has to let go of the image before it is saved.
    p.end();
    image.save(QString::fromLatin1(file), "PNG");
}

// The body is the front panel alone; the tab rises 9 units above it, so callers leave that room. A
// body at y 26 reaches up to 17.
void Folder(QPainter& p, QRectF body, QColor front, QColor back) {
    const QColor edge = back.darker(160);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(back);
    QPainterPath tab;
    // The back starts and ends 4 units below the front's top edge, beyond the 3-unit corner
    // rounding, so the front panel hides its open lower side.
    tab.moveTo(body.left(), body.top() + 4);
    tab.lineTo(body.left(), body.top() - 6);
    tab.quadTo(body.left(), body.top() - 9, body.left() + 3, body.top() - 9);
    tab.lineTo(body.left() + body.width() * 0.36, body.top() - 9);
    tab.lineTo(body.left() + body.width() * 0.44, body.top() - 3);
    tab.lineTo(body.right(), body.top() - 3);
    tab.lineTo(body.right(), body.top() + 4);
    p.drawPath(tab);
    p.setBrush(front);
    p.drawRoundedRect(body, 3, 3);
}

void Sheet(QPainter& p, QRectF r) {
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.2));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(0xa8, 0xb8, 0xd0), 1.5));
    // Rules stop short of the bottom border: a sheet from 12 to 40 gets them at 17, 22, 27, 32 and
    // 37.
    for (qreal y = r.top() + 5; y < r.bottom() - 2; y += 5)
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
}

void Glass(QPainter& p, QPointF centre, qreal radius) {
    // 0.72 on both axes is about 1.02 radii along the diagonal, so the handle begins at the rim.
    // It is drawn first and the rim covers its rounded end.
    const QPointF handle = centre + QPointF(radius * 0.72, radius * 0.72);
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), radius * 0.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handle, handle + QPointF(radius * 0.95, radius * 0.95));
    p.setPen(QPen(QColor(0x25, 0x25, 0x25), radius * 0.24));
    // Partly transparent, so that what was painted earlier shows through the lens.
    p.setBrush(QColor(0xd6, 0xec, 0xff, 0xd0));
    p.drawEllipse(centre, radius, radius);
}

// Points right, with the tip as its rightmost corner. It is 1.9 sizes long and 1.6 high: tip (62,
// 52) with size 9 spans x 44.9 to 62 and y 44.8 to 59.2.
void Arrow(QPainter& p, QPointF tip, qreal size, QColor colour) {
    QPainterPath a;
    a.moveTo(tip);
    a.lineTo(tip + QPointF(-size, -size * 0.8));
    a.lineTo(tip + QPointF(-size, -size * 0.35));
    a.lineTo(tip + QPointF(-size * 1.9, -size * 0.35));
    a.lineTo(tip + QPointF(-size * 1.9, size * 0.35));
    a.lineTo(tip + QPointF(-size, size * 0.35));
    a.lineTo(tip + QPointF(-size, size * 0.8));
    a.closeSubpath();
    p.setPen(QPen(colour.darker(150), 1.5));
    p.setBrush(colour);
    p.drawPath(a);
}

// The application: a folder of files under a magnifying glass, an arrow carrying them away.
void Application(QPainter& p) {
    // Painted back to front: the folder hides the lower part of both sheets, and the glass and
    // arrow lie over it.
    Sheet(p, QRectF(12, 12, 24, 28));
    Sheet(p, QRectF(22, 16, 24, 26));
    Folder(p, QRectF(4, 26, 46, 32), QColor(0xf7, 0xd3, 0x5c), QColor(0xe4, 0xb3, 0x2e));
    Glass(p, QPointF(40, 30), 11);
    Arrow(p, QPointF(62, 52), 9, QColor(0x3c, 0xb0, 0x4a));
}

// A job file: a page with the application's folder on it.
void JobFile(QPainter& p) {
    QPainterPath page;
    page.moveTo(12, 4);
    page.lineTo(42, 4);
    page.lineTo(54, 16);
    page.lineTo(54, 60);
    page.lineTo(12, 60);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.5));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    QPainterPath corner;
    corner.moveTo(42, 4);
    corner.lineTo(42, 16);
    corner.lineTo(54, 16);
    corner.closeSubpath();
    p.drawPath(corner);
    p.setPen(QPen(QColor(0xa8, 0xb8, 0xd0), 2));
    // Three rules, at 14, 20 and 26, which end left of the folded corner and above the folder's
    // tab at 29.
    for (int y = 14; y <= 26; y += 6) p.drawLine(18, y, 36, y);
    Folder(p, QRectF(18, 38, 30, 18), QColor(0xf7, 0xd3, 0x5c), QColor(0xe4, 0xb3, 0x2e));
    Arrow(p, QPointF(50, 36), 6, QColor(0x3c, 0xb0, 0x4a));
}

// The About picture: the glass over a round badge with the letter M.
void About(QPainter& p) {
    // The light centre sits up and left of the badge's centre. The far edge is about 6.3 + 24 =
    // 30.3 units from it, so the 30-unit gradient spans nearly the whole badge.
    QRadialGradient shade(QPointF(26, 22), 30);
    shade.setColorAt(0, QColor(0x6d, 0xb3, 0xf2));
    shade.setColorAt(1, QColor(0x1f, 0x5f, 0xb0));
    p.setPen(QPen(QColor(0x17, 0x44, 0x80), 2));
    p.setBrush(shade);
    p.drawEllipse(QPointF(28, 28), 24, 24);
    QFont f;
    f.setBold(true);
    // A pixel size follows the painter's scale alone, where a point size would also depend on the
    // image's resolution.
    f.setPixelSize(30);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(4, 4, 48, 48), Qt::AlignCenter, QStringLiteral("M"));
    // The handle ends near 59, plus a cap of 2.25, and so stays inside the 64-unit canvas.
    Glass(p, QPointF(44, 44), 9);
}

void RunStart(QPainter& p) {
    QPainterPath t;
    t.moveTo(16, 8);
    t.lineTo(54, 32);
    t.lineTo(16, 56);
    t.closeSubpath();
    // Saved at 16 pixels, the 4-unit outline is one pixel wide.
    p.setPen(QPen(QColor(0x1d, 0x7a, 0x2a), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0x3c, 0xc0, 0x4e));
    p.drawPath(t);
}

void RunAbort(QPainter& p) {
    p.setPen(QPen(QColor(0x9a, 0x1b, 0x1b), 4));
    p.setBrush(QColor(0xe0, 0x3a, 0x3a));
    p.drawEllipse(QPointF(32, 32), 26, 26);
    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
    // The strokes reach 15.6 units from the centre plus a 4-unit cap, which keeps the cross inside
    // the disc of radius 26.
    p.drawLine(21, 21, 43, 43);
    p.drawLine(43, 21, 21, 43);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before any drawing, since About uses fonts.
    QGuiApplication app(argc, argv);
    // The Latin-1 name is a temporary that lives until Save returns, so the pointer passed in
    // stays valid throughout the call.
    for (int size : {16, 32, 48, 64, 128, 256})
        Save(QStringLiteral("molk-%1.png").arg(size).toLatin1().constData(), size, Application);
    for (int size : {16, 32, 48, 64})
        Save(QStringLiteral("molk-job-%1.png").arg(size).toLatin1().constData(), size, JobFile);
    Save("molk-about.png", 32, About);
    Save("run-start.png", 16, RunStart);
    Save("run-abort.png", 16, RunAbort);
    return 0;
}
