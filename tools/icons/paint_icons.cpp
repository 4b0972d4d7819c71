// Draws every icon the program ships, as PNG files, into the folder given as
// the only argument. Shapes only, no text, so no font is needed.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// The colour of the plain line icons and the gear; the folder, the page and the program's own icon
// use the colours below.
const QColor kStroke(0xd8, 0xd8, 0xd8);
const QColor kAccent(0x00, 0x5b, 0xb5);
const QColor kAccentLight(0x3d, 0x8f, 0xe0);
const QColor kFolder(0xe8, 0xb8, 0x4a);
const QColor kFolderDark(0xc9, 0x95, 0x2c);
const QColor kPaper(0xf2, 0xf2, 0xf2);
const QColor kPaperEdge(0xa0, 0xa0, 0xa0);

using Painting = std::function<void(QPainter&)>;

// Every painting works on a 64 x 64 canvas, scaled to the image size.
bool save_icon(const QString& folder, const QString& name, int size, const Painting& paint)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. After this, whatever a painting leaves untouched is
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 64.0 keeps the fraction: size 56 gives 0.875, where whole numbers would give 0.
    painter.scale(size / 64.0, size / 64.0);
    paint(painter);
    // Painting has to be finished before the image is read for saving.
    painter.end();
    return image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Round caps reach half the width past each end: a line from -18 to 18 with width 6 covers -21 to
// 21.
QPen stroke_pen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Draws an arrow pointing right, turned about the middle of the canvas. Angles run clockwise
// because y grows downwards, so -90 points up. The painter stays moved and turned, which is
// harmless as save_icon makes a new one for each icon.
void arrow(QPainter& p, qreal angle_degrees)
{
    p.translate(32, 32);
    p.rotate(angle_degrees);
    p.setPen(stroke_pen(kStroke, 6));
    p.drawLine(QPointF(-18, 0), QPointF(18, 0));
    QPainterPath head;
    head.moveTo(2, -16);
    head.lineTo(18, 0);
    head.lineTo(2, 16);
    p.drawPath(head);
}

void folder_shape(QPainter& p, const QRectF& box)
{
    // The tab's size follows the box: 56 x 46 gives a tab 22.4 wide and 7.36 high.
    const qreal tab_w = box.width() * 0.4;
    const qreal tab_h = box.height() * 0.16;
    QPainterPath back;
    back.moveTo(box.left(), box.top() + tab_h);
    back.lineTo(box.left(), box.top() + 3);
    back.quadTo(box.left(), box.top(), box.left() + 3, box.top());
    back.lineTo(box.left() + tab_w - 4, box.top());
    back.lineTo(box.left() + tab_w + 4, box.top() + tab_h);
    back.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kFolderDark);
    p.drawPath(back);
    p.drawRoundedRect(QRectF(box.left(), box.top() + tab_h, box.width(), box.height() - tab_h), 4, 4);
    // The front starts 1.8 tab heights down, over the back that starts at 1.0, so a dark strip of
    // 0.8 tab heights stays visible between them.
    p.setBrush(kFolder);
    p.drawRoundedRect(QRectF(box.left(), box.top() + tab_h * 1.8, box.width(), box.height() - tab_h * 1.8), 4, 4);
}

void paint_app_icon(QPainter& p)
{
    QLinearGradient background(0, 0, 0, 64);
    background.setColorAt(0, kAccentLight);
    background.setColorAt(1, kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // The folder's front spans about y 22.4 to 48 here, which leaves room for the prompt between
    // 27 and 42.
    folder_shape(p, QRectF(10, 12, 44, 36));
    // A terminal prompt on the folder's face: ">" and "_".
    p.setPen(stroke_pen(QColor(0x1e, 0x1e, 0x1e), 4));
    // folder_shape leaves its fill colour set, and drawPath would fill the open chevron with it.
    p.setBrush(Qt::NoBrush);
    QPainterPath chevron;
    chevron.moveTo(18, 27);
    chevron.lineTo(26, 34);
    chevron.lineTo(18, 41);
    p.drawPath(chevron);
    p.drawLine(QPointF(30, 42), QPointF(42, 42));
}

void paint_close(QPainter& p)
{
    p.setPen(stroke_pen(kStroke, 7));
    p.drawLine(QPointF(16, 16), QPointF(48, 48));
    p.drawLine(QPointF(48, 16), QPointF(16, 48));
}

void paint_home(QPainter& p)
{
    p.setPen(stroke_pen(kStroke, 5));
    p.setBrush(Qt::NoBrush);
    QPainterPath roof;
    roof.moveTo(8, 32);
    roof.lineTo(32, 10);
    roof.lineTo(56, 32);
    p.drawPath(roof);
    QPainterPath body;
    // The walls start at y 27, just under the roof's slope, which is at about 25.6 there, so the
    // thick strokes meet without a line across the top.
    body.moveTo(15, 27);
    body.lineTo(15, 54);
    body.lineTo(49, 54);
    body.lineTo(49, 27);
    p.drawPath(body);
    p.drawRect(QRectF(27, 38, 10, 16));
}

void paint_add(QPainter& p)
{
    p.setPen(stroke_pen(kStroke, 6));
    p.drawLine(QPointF(32, 12), QPointF(32, 52));
    p.drawLine(QPointF(12, 32), QPointF(52, 32));
}

void paint_settings(QPainter& p)
{
    p.translate(32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(kStroke);
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        // Without save and restore the turns would add up to 0, 45, 135 and so on, instead of
        // steps of 45 degrees.
        p.save();
        p.rotate(i * 360.0 / teeth);
        // A tooth reaches from 27 to 15 units off the centre, 3 units into the disc of radius 18,
        // so no gap shows.
        p.drawRoundedRect(QRectF(-5, -27, 10, 12), 2, 2);
        p.restore();
    }
    p.drawEllipse(QPointF(0, 0), 18, 18);
    // Clear erases to transparent instead of painting a colour. The mode stays set, so the hole
    // has to come last.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), 8, 8);
}

void paint_file(QPainter& p)
{
    QPainterPath page;
    page.moveTo(14, 6);
    page.lineTo(38, 6);
    page.lineTo(52, 20);
    page.lineTo(52, 58);
    page.lineTo(14, 58);
    page.closeSubpath();
    p.setPen(stroke_pen(kPaperEdge, 2));
    p.setBrush(kPaper);
    p.drawPath(page);
    // The fill closes this open path along the page's cut corner, while the pen draws only its two
    // inner edges.
    QPainterPath fold;
    fold.moveTo(38, 6);
    fold.lineTo(38, 20);
    fold.lineTo(52, 20);
    p.setBrush(QColor(0xd0, 0xd0, 0xd0));
    p.drawPath(fold);
    p.setPen(stroke_pen(kPaperEdge, 2.5));
    // Four text lines, at y 30, 36, 42 and 48.
    for (int y = 30; y <= 48; y += 6)
        p.drawLine(QPointF(21, y), QPointF(45, y));
}

void paint_hamburger(QPainter& p)
{
    p.setPen(stroke_pen(kStroke, 6));
    for (int y : {18, 32, 46})
        p.drawLine(QPointF(12, y), QPointF(52, y));
}

} // namespace

// Returns 0 when all icons are written, 1 when the folder or an icon cannot be, and 2 for a wrong
// number of arguments.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: paint_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "paint_icons: cannot create %s\n", argv[1]);
        return 1;
    }

    // The file name without ".png", the edge length in pixels, and the painting on the 64-unit
    // canvas.
    struct Icon {
        const char* name;
        int size;
        Painting paint;
    };
    const Icon icons[] = {
        {"icon", 256, paint_app_icon},
        {"custom_close", 32, paint_close},
        {"left", 56, [](QPainter& p) { arrow(p, 180); }},
        {"right", 56, [](QPainter& p) { arrow(p, 0); }},
        {"up", 56, [](QPainter& p) { arrow(p, -90); }},
        {"home", 56, paint_home},
        {"add", 56, paint_add},
        {"settings", 56, paint_settings},
        {"folder", 64, [](QPainter& p) { folder_shape(p, QRectF(4, 10, 56, 46)); }},
        {"file", 64, paint_file},
        {"hamburger", 56, paint_hamburger},
    };
    // Stops at the first icon that fails; those written before it stay in the folder.
    for (const Icon& icon : icons) {
        if (!save_icon(folder, QString::fromLatin1(icon.name), icon.size, icon.paint)) {
            std::fprintf(stderr, "paint_icons: cannot write %s.png\n", icon.name);
            return 1;
        }
    }
    return 0;
}
