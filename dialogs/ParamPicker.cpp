/*
 * Shows "short name;description" lines as a read-only table where one row at a time is selected,
 * and records which short name the user picks. The constructor splits each line, fills the table
 * and preselects the first row. Signals then keep choice_ in step with the current row. Save or a
 * double-click sets saved_ before accepting, while Close rejects and leaves saved_ false, so
 * callers read Saved() and Choice() after the dialog ends.
 */
#include "dialogs/ParamPicker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>
#include <QVBoxLayout>

TParamPicker::TParamPicker(const std::vector<std::string>& params, const QString& caption,
                           const QString& saveCaption, const QString& saveHint,
                           const QString& closeHint, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    grdParams = new QTableWidget(static_cast<int>(params.size()), 2, this);
    grdParams->setObjectName(QStringLiteral("grdParams"));
    grdParams->setHorizontalHeaderLabels(
        {QStringLiteral("ShortName"), QStringLiteral("Description")});
    grdParams->verticalHeader()->hide();
    grdParams->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdParams->setSelectionMode(QAbstractItemView::SingleSelection);
    grdParams->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdParams->horizontalHeader()->setStretchLastSection(true);
    grdParams->setColumnWidth(0, 120);
    for (int row = 0; row < static_cast<int>(params.size()); ++row) {
        const std::string& line = params[static_cast<size_t>(row)];
        // The line is split at the first ";" only: "abc;first;second" gives short name "abc" and
        // description "first;second", and a line without ";" becomes the whole short name with an
        // empty description.
        const size_t semicolon = line.find(';');
        const std::string shortName = line.substr(0, semicolon);
        const std::string description =
            semicolon == std::string::npos ? std::string() : line.substr(semicolon + 1);
        grdParams->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(shortName)));
        grdParams->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(description)));
    }
    // With no lines the table is empty and choice_ stays an empty string; otherwise Choice()
    // already holds the first short name before any signal fires.
    if (!params.empty()) {
        choice_ = grdParams->item(0, 0)->text();
        grdParams->selectRow(0);
    }

    btnSave = new QPushButton(saveCaption);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setToolTip(saveHint);
    btnSave->setDefault(true);
    btnClose = new QPushButton(QStringLiteral(" &Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(closeHint);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdParams, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    resize(520, 360);

    // Only the new row is taken from currentCellChanged; when there is no current row the item
    // lookup yields null and choice_ keeps its old value.
    connect(grdParams, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (const QTableWidgetItem* item = grdParams->item(row, 0)) choice_ = item->text();
    });
    // saved_ is set before accept() so Saved() tells Save and double-click apart from Close or
    // Escape, which leave it false.
    const auto save = [this] {
        saved_ = true;
        accept();
    };
    // The clicked row is read first, so the double-clicked short name is the one saved even if the
    // current-row signal has not updated choice_.
    connect(grdParams, &QTableWidget::cellDoubleClicked, this, [this, save](int row) {
        if (const QTableWidgetItem* item = grdParams->item(row, 0)) choice_ = item->text();
        save();
    });
    connect(btnSave, &QPushButton::clicked, this, save);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TParamPicker::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Reapplies the 120-pixel short-name column after the base handling; the stretched last column
    // takes the remaining width.
    grdParams->setColumnWidth(0, 120);
}
