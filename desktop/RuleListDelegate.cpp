/*
 * Draws each rule list row with the default delegate, then, while the activity record of that row
 * holds a transfer, lays a 3-pixel progress track over the row's bottom edge, filled by the
 * TransferFraction of the transfer's done and total counts.
 */
#include "desktop/RuleListDelegate.h"

#include <QPainter>
#include <algorithm>

#include "desktop/RuleActivity.h"

double TransferFraction(std::int64_t done, std::int64_t total) {
    // A negative total means an unknown size; a zero total counts as finished, so there is never a
    // division by zero.
    if (total < 0) return -1;
    if (total == 0) return 1;
    return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

void TRuleListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const auto& transfer = activity_.Rule(index.row()).Transfer;
    if (!transfer) return;
    const double fraction = TransferFraction(transfer->Done, transfer->Total);
    const QRect row = option.rect;
    const QRect track(row.left() + 22, row.bottom() - 2, row.width() - 26, 3);
    painter->save();
    painter->fillRect(track, QColor(220, 220, 220));
    // Unknown size: a short block that shows something moves.
    const int width = fraction < 0 ? track.width() / 5
                                   : static_cast<int>(track.width() * fraction);
    painter->fillRect(QRect(track.left(), track.top(), width, track.height()),
                      QColor(30, 110, 220));
    painter->restore();
}
