/*
 * Paints the two status widgets: TLed as a shaded round lamp in its lit or off colour, TThreadLine
 * as a bar with a filled arrowhead at each end. Both setters repaint only when the value really
 * changes, and each paintEvent reads the state at paint time.
 */
#include "desktop/Indicators.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

TLed::TLed(QWidget* parent)
    : QWidget(parent), litColour_(0, 255, 128) /* 65408 */, offColour_(Qt::lightGray) {
    // Fixed to the same 16 x 16 that sizeHint reports.
    setFixedSize(16, 16);
}

void TLed::SetLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

void TLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1.5 so the 1-wide outline is not clipped by the widget edge.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // The gradient centre sits 2 up and 2 left of the middle to give a highlight; its radius is
    // 0.7 of the lamp width, 9.1 for a 13-wide box.
    QRadialGradient shine(box.center() - QPointF(2, 2), box.width() * 0.7);
    shine.setColorAt(0, Colour().lighter(150));
    shine.setColorAt(1, Colour());
    painter.setPen(QPen(Colour().darker(160), 1));
    painter.setBrush(shine);
    painter.drawEllipse(box);
}

TThreadLine::TThreadLine(QWidget* parent) : QWidget(parent) { setMinimumSize(40, 12); }

void TThreadLine::SetColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void TThreadLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double y = height() / 2.0;
    // Arrowhead half-height, capped at 6: a 14-high line gets 6, an 8-high one gets 4.
    const double head = std::min(6.0, height() / 2.0);
    const double left = 1, right = width() - 1;
    painter.setPen(QPen(colour_, 2.5, Qt::SolidLine, Qt::FlatCap));
    // The bar stops one head short of each end so its flat cap does not show past the arrow tips.
    painter.drawLine(QPointF(left + head, y), QPointF(right - head, y));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    QPainterPath arrows;
    // Each arrow has its tip at the edge and its base 1.4 heads inward, two heads tall.
    arrows.moveTo(left, y), arrows.lineTo(left + head * 1.4, y - head),
        arrows.lineTo(left + head * 1.4, y + head), arrows.closeSubpath();
    arrows.moveTo(right, y), arrows.lineTo(right - head * 1.4, y - head),
        arrows.lineTo(right - head * 1.4, y + head), arrows.closeSubpath();
    painter.drawPath(arrows);
}
