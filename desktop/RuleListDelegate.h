// Draws a rule list row as usual plus, while the rule copies or transfers a file, a thin
// progress bar along the row's bottom edge.
#pragma once

#include <QStyledItemDelegate>

class TRuleActivity;

class TRuleListDelegate : public QStyledItemDelegate {
public:
    TRuleListDelegate(const TRuleActivity& activity, QObject* parent)
        : QStyledItemDelegate(parent), activity_(activity) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const TRuleActivity& activity_;
};

// The part done of a transfer, 0 to 1; -1 when its size is unknown.
double TransferFraction(std::int64_t done, std::int64_t total);
