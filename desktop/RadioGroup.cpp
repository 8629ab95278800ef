/*
 * Wraps radio buttons in a QButtonGroup whose button ids are the item indexes. ItemIndex and
 * SetItemIndex therefore map straight onto checkedId and button(id), and checkedId gives -1 when
 * nothing is chosen. ItemIndexChanged is emitted only for the button that becomes checked, so
 * clearing the choice emits nothing.
 */
#include "desktop/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, bool horizontal,
                         QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    layout->setSpacing(2);
    for (int index = 0; index < items.size(); ++index) {
        auto* button = new QRadioButton(items[index]);
        group_->addButton(button, index);
        layout->addWidget(button);
    }
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit ItemIndexChanged(id);
    });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

int TRadioGroup::Count() const { return static_cast<int>(group_->buttons().size()); }

// Example: with 3 items, SetItemIndex(5) or SetItemIndex(-1) finds no button, so it clears the
// current choice and ItemIndex() then returns -1.
void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* button = group_->button(index)) {
        button->setChecked(true);
        return;
    }
    // None chosen: exclusive groups refuse to uncheck their last button.
    group_->setExclusive(false);
    if (QAbstractButton* checked = group_->checkedButton()) checked->setChecked(false);
    group_->setExclusive(true);
}
