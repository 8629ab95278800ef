/*
 * Builds the date or size filter dialog from a TBoundsFilterForm: a grid whose first row holds
 * three column headings and whose next two rows each hold a bound's switch and three spin boxes,
 * set above a Save and a Close button. The widgets stay in public members so the caller can load
 * and read the values. Save accepts and Close rejects the dialog, which is what Saved() reports.
 */
#include "dialogs/BoundsFilterDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <vector>

TBoundsFilterDialog::TBoundsFilterDialog(const TBoundsFilterForm& form, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QString::fromLatin1(form.FormName));
    setWindowTitle(QString::fromLatin1(form.Caption));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    // Headings go in columns 1 to 3 of row 0, leaving column 0 above the switches empty.
    for (size_t column = 0; column < 3; ++column) {
        ColumnLabel[column] = new QLabel(QString::fromLatin1(form.ColumnCaptions[column]));
        ColumnLabel[column]->setObjectName(QString::fromLatin1(form.ColumnLabels[column]));
        grid->addWidget(ColumnLabel[column], 0, static_cast<int>(column) + 1);
    }
    std::vector<QWidget*> focusChain;
    for (size_t bound = 0; bound < 2; ++bound) {
        // Bound 0 fills grid row 1 and bound 1 fills row 2.
        const int row = static_cast<int>(bound) + 1;
        Switch[bound] = new QCheckBox(QString::fromLatin1(form.SwitchCaptions[bound]));
        Switch[bound]->setObjectName(QString::fromLatin1(form.Switches[bound]));
        grid->addWidget(Switch[bound], row, 0);
        focusChain.push_back(Switch[bound]);
        for (size_t column = 0; column < 3; ++column) {
            auto* number = new QSpinBox;
            number->setObjectName(QString::fromLatin1(form.Numbers[bound][column]));
            // Each column runs from 0 to that column's maximum; a value the caller sets outside
            // this range is clamped by QSpinBox.
            number->setRange(0, form.Maximum[column]);
            number->setAccelerated(true);
            number->setMinimumWidth(90);
            grid->addWidget(number, row, static_cast<int>(column) + 1);
            Number[bound][column] = number;
            focusChain.push_back(number);
        }
    }
    layout->addLayout(grid);

    btnSave = new QPushButton(QStringLiteral("&Save"));
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setToolTip(QString::fromLatin1(form.SaveHint));
    // Enter in any field triggers Save; Close is kept from becoming the default button when it
    // gets focus.
    btnSave->setDefault(true);
    btnClose = new QPushButton(QStringLiteral(" &Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QString::fromLatin1(form.CloseHint));
    btnClose->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    focusChain.push_back(btnSave);
    focusChain.push_back(btnClose);
    // Row by row: a bound's switch, then its numbers.
    for (size_t i = 1; i < focusChain.size(); ++i)
        setTabOrder(focusChain[i - 1], focusChain[i]);

    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}
