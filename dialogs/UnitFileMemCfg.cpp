/*
 * Shows the five file memory criteria as exclusive radio buttons whose group ids are their indexes
 * 0..4, preselects the caller's option and reports the chosen id. Save accepts and Close rejects;
 * callers then read Option().
 */
#include "dialogs/UnitFileMemCfg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/DialogWidgets.h"

namespace {

using DialogWidgets::Button;
using DialogWidgets::ButtonRow;

// The position of each text is its button id and therefore the stored option value, so reordering
// or inserting entries changes what existing stored values mean.
const char* const kOptions[] = {
    "with the same size and time stamp",
    "with the same size",
    "with the same timestamp",
    "with the same or older timestamp (= Only Older Files)",
    "with the same or newer timestamp (= Only newer Files)",
};

}  // namespace

TfrmFileMemCfg::TfrmFileMemCfg(int option, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFileMemCfg"));
    setWindowTitle(QStringLiteral(" File Memory Configuration"));

    rgpFileMemCfg =
        new QGroupBox(QStringLiteral(" What makes a file unique, files with the same name and"));
    rgpFileMemCfg->setObjectName(QStringLiteral("rgpFileMemCfg"));
    rgpFileMemCfg->setToolTip(
        QStringLiteral("A file that matches a remembered file by its name and the chosen\n"
                       "criterion is moved, copied or deleted only once.\n"
                       "\"Only Older Files\" lets through only files older than every\n"
                       "remembered copy, \"Only newer Files\" only files newer than them."));
    options_ = new QButtonGroup(this);
    auto* optionLayout = new QVBoxLayout(rgpFileMemCfg);
    int index = 0;
    for (const char* text : kOptions) {
        auto* button = new QRadioButton(QString::fromLatin1(text));
        button->setObjectName(QStringLiteral("rbtFileMemCfg%1").arg(index));
        // The id is the array index, so checkedId() returns 0..4 directly.
        options_->addButton(button, index++);
        optionLayout->addWidget(button);
    }

    btnSave = Button("btnSave", " &Save", "Save File Memory Option");
    btnSave->setDefault(true);
    btnClose = Button("btnClose", " &Close", "Close File Memory Configuration");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgpFileMemCfg);
    layout->addLayout(ButtonRow({btnSave, btnClose}));

    // Runs after every button is in the group, because SetOption looks the id up there.
    SetOption(option);
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

int TfrmFileMemCfg::Option() const {
    return options_->checkedId();
}

void TfrmFileMemCfg::SetOption(int option) {
    // A known id is checked and focused; button() gives null for an unknown id such as -1 or 5.
    if (QAbstractButton* button = options_->button(option)) {
        button->setChecked(true);
        button->setFocus();
        return;
    }
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // briefly to clear the choice; afterwards checkedId() returns -1.
    options_->setExclusive(false);
    if (QAbstractButton* checked = options_->checkedButton())
        checked->setChecked(false);
    options_->setExclusive(true);
}
