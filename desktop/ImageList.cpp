/*
 * Draws each program icon in code and keeps one copy per number. ImageListIcon turns away numbers
 * that Known does not list, then builds a missing icon with MakeIcon. MakeIcon renders DrawPicture
 * into pixmaps of several sizes and adds them to one icon, and later calls return the cached copy.
 */
#include "desktop/ImageList.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "desktop/RuleIcons.h"

namespace {

// The outline is a sixteenth of the box width in a darker shade, and the ellipse is inset by the
// same amount so the stroke stays inside the box: for the 16-unit box the pen is 1 wide and the
// ellipse spans 1 to 15.
void DrawDisc(QPainter& p, const QRectF& r, const QColor& colour) {
    p.setPen(QPen(colour.darker(135), r.width() / 16.0));
    p.setBrush(colour);
    p.drawEllipse(r.adjusted(r.width() / 16, r.height() / 16, -r.width() / 16, -r.height() / 16));
}

// All drawing on a 16 x 16 grid, scaled to the pixmap.
void DrawPicture(QPainter& p, int index) {
    // The painter is already scaled by MakeIcon, so these grid units map onto the whole pixmap at
    // every size.
    const QRectF box(0, 0, 16, 16);
    const QColor white(Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    // A number with no case draws nothing and leaves the pixmap transparent; ImageListIcon never
    // gets here with such a number because Known rejects it first.
    switch (index) {
        case kIconScanning: {  // green, "play"
            DrawDisc(p, box, QColor(46, 160, 67));
            QPainterPath play;
            // The path calls are chained with the comma operator; the triangle points right,
            // centred on row 8.
            play.moveTo(6, 4.5), play.lineTo(11.5, 8), play.lineTo(6, 11.5), play.closeSubpath();
            p.fillPath(play, white);
            break;
        }
        case kIconDisabled: {  // grey, a bar
            DrawDisc(p, box, QColor(150, 150, 150));
            p.fillRect(QRectF(4, 7, 8, 2), white);
            break;
        }
        case kIconRunning: {  // blue, two chevrons
            DrawDisc(p, box, QColor(30, 110, 220));
            p.setPen(QPen(white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            // Two chevrons 3.5 units apart, each 3 wide with its tip on row 8.
            for (double x : {4.5, 8.0}) {
                QPainterPath chevron;
                chevron.moveTo(x, 5), chevron.lineTo(x + 3, 8), chevron.lineTo(x, 11);
                p.drawPath(chevron);
            }
            break;
        }
        // Tray pictures use a rounded tile instead of a disc, inset half a unit so the antialiased
        // edge is not cut off at the pixmap border.
        case kIconTrayScanning: {  // the program: a green tile with an arrow into a tray
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(46, 160, 67));
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
            p.setPen(QPen(white, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(3, 6), QPointF(10, 6));
            QPainterPath head;
            head.moveTo(7.5, 3.5), head.lineTo(10.5, 6), head.lineTo(7.5, 8.5);
            p.drawPath(head);
            QPainterPath tray;
            tray.moveTo(3, 10), tray.lineTo(3, 13), tray.lineTo(13, 13), tray.lineTo(13, 10);
            p.drawPath(tray);
            break;
        }
        case kIconNotScanning: {  // amber, pause
            DrawDisc(p, box, QColor(235, 160, 20));
            p.fillRect(QRectF(5.2, 4.8, 2, 6.4), white);
            p.fillRect(QRectF(8.8, 4.8, 2, 6.4), white);
            break;
        }
        case kIconSchedule: {  // violet, a clock
            DrawDisc(p, box, QColor(125, 85, 200));
            p.setPen(QPen(white, 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 8), QPointF(8, 4.3));
            p.drawLine(QPointF(8, 8), QPointF(10.8, 9.6));
            break;
        }
        case kIconFailed: {  // red, "!"
            DrawDisc(p, box, QColor(210, 40, 40));
            p.fillRect(QRectF(7, 3.6, 2, 5.6), white);
            p.fillRect(QRectF(7, 10.6, 2, 2), white);
            break;
        }
        // Same tile as the scanning tray picture, in the failure red, with a taller bar and dot.
        case kIconTrayFailed: {  // the program's tile in red with "!"
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(210, 40, 40));
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
            p.fillRect(QRectF(6.8, 2.8, 2.4, 7), white);
            p.fillRect(QRectF(6.8, 11.2, 2.4, 2.4), white);
            break;
        }
        // Flags fill a band 10 units high from row 3 to row 13, leaving transparent strips above
        // and below so the flag keeps a wide shape in the square icon; the three stripes are 3.4,
        // 3.3 and 3.3 high.
        case kIconFlagDeutsch: {
            p.fillRect(QRectF(0, 3, 16, 3.4), QColor(0, 0, 0));
            p.fillRect(QRectF(0, 6.4, 16, 3.3), QColor(221, 0, 0));
            p.fillRect(QRectF(0, 9.7, 16, 3.3), QColor(255, 206, 0));
            break;
        }
        // Drawn in layers: wide white diagonals, narrower red diagonals on top, then a 4-wide
        // white cross and a 2-wide red cross over it, so every red stripe keeps a white border.
        case kIconFlagEnglish: {
            p.fillRect(QRectF(0, 3, 16, 10), QColor(1, 33, 105));
            p.setPen(QPen(white, 2.6));
            p.drawLine(QPointF(0, 3), QPointF(16, 13));
            p.drawLine(QPointF(16, 3), QPointF(0, 13));
            p.setPen(QPen(QColor(200, 16, 46), 1.0));
            p.drawLine(QPointF(0, 3), QPointF(16, 13));
            p.drawLine(QPointF(16, 3), QPointF(0, 13));
            p.fillRect(QRectF(6, 3, 4, 10), white);
            p.fillRect(QRectF(0, 6, 16, 4), white);
            p.fillRect(QRectF(7, 3, 2, 10), QColor(200, 16, 46));
            p.fillRect(QRectF(0, 7, 16, 2), QColor(200, 16, 46));
            break;
        }
        default: break;
    }
}

// Each size gets its own pixmap, filled transparent because a new QPixmap has undefined contents.
// The painter is scaled by size / 16, so at 48 pixels the factor is 3. Painting is ended before
// the pixmap is added.
QIcon MakeIcon(int index) {
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.scale(size / 16.0, size / 16.0);
        DrawPicture(painter, index);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Must list exactly the numbers DrawPicture has cases for; a picture added there and not here
// comes back as an empty icon.
bool Known(int index) {
    switch (index) {
        case kIconScanning: case kIconDisabled: case kIconRunning: case kIconTrayScanning:
        case kIconNotScanning: case kIconSchedule: case kIconFlagDeutsch: case kIconFlagEnglish:
        case kIconFailed: case kIconTrayFailed:
            return true;
        default: return false;
    }
}

}  // namespace

QIcon ImageListIcon(int index) {
    // Built on first use in the GUI thread (pixmaps need the application).
    static QHash<int, QIcon> cache;
    // Unknown numbers return a default, empty icon and leave the cache untouched.
    if (!Known(index)) return {};
    auto found = cache.find(index);
    // insert returns an iterator to the new entry, so both paths end with a valid found.
    if (found == cache.end()) found = cache.insert(index, MakeIcon(index));
    return *found;
}
