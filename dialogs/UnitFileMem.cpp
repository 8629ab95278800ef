/*
 * Reads a rule's file memory records, either from an open dataset or from the file's XML, and
 * shows them in a read-only table. The records are copied into a vector of values and then moved
 * into a private table model owned by the view, so later changes to the dataset or the file do not
 * reach an open dialog. The model shows packed dates as local date and time, and falls back to the
 * raw number when unpacking yields zero. It keeps its own column headings, which a caller can
 * replace through setHeaderData.
 */
#include "dialogs/UnitFileMem.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "engine/FileMemory.h"
#include "platform/FileDate.h"

namespace {

// The records as a read-only table; the dates shown as local date and time.
class TFileMemModel : public QAbstractTableModel {
  public:
    // Takes the records by value and moves them in; the model never reads the source dataset
    // again.
    explicit TFileMemModel(std::vector<TFileMemRecord> records, QObject* parent)
        : QAbstractTableModel(parent), records_(std::move(records)) {}

    // The table is flat: only the invisible root has rows, and any valid parent (a cell) reports
    // none, as a table model must.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(records_.size());
    }
    // Three fixed columns, name, size and date, matching the cases in data().
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const TFileMemRecord& record = records_[static_cast<size_t>(index.row())];
        // Only the size column gets an alignment, right-aligned so the digits line up; the other
        // columns use the view's default.
        if (role == Qt::TextAlignmentRole && index.column() == 1)
            return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
        // The date tooltip keeps the packed integer visible even when the cell shows a readable
        // date.
        if (role == Qt::ToolTipRole && index.column() == 2)
            return QString::number(record.Date);  // the stored value
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
            case 0:
                return QString::fromStdString(record.Name);
            case 1:
                return QString::number(record.Size);
            default: {
                // A result of 0 is taken as unusable, so the cell shows the packed number instead
                // of the start of the epoch.
                const std::time_t moment = UnpackFileDate(record.Date);
                if (moment == 0)
                    return QString::number(record.Date);
                return QDateTime::fromSecsSinceEpoch(moment).toString(
                    QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            }
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        // Row headings count from 1, so section 0 shows 1.
        if (orientation == Qt::Vertical)
            return section + 1;
        // value() returns an empty text for a section outside the three headings instead of
        // failing.
        return headers_.value(section);
    }
    // A language file names the columns.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override {
        // Only horizontal EditRole changes to one of the three existing headings are taken;
        // anything else returns false and leaves the headings as they were.
        if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 ||
            section >= headers_.size())
            return false;
        headers_[section] = value.toString();
        // Tells an attached view to repaint just the changed heading.
        emit headerDataChanged(orientation, section, section);
        return true;
    }

  private:
    std::vector<TFileMemRecord> records_;
    QStringList headers_{QStringLiteral("Filename"), QStringLiteral("Filesize"),
                         QStringLiteral("Filedate")};
};

}  // namespace

// Returns an empty vector for an inactive dataset; otherwise one record per row in table order,
// with the date narrowed to the 32-bit packed form.
std::vector<TFileMemRecord> FileMemRecords(const TXmlDataset& dataset) {
    std::vector<TFileMemRecord> records;
    if (!dataset.Active())
        return records;
    const std::size_t rows = dataset.RowCount();
    records.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row)
        records.push_back({dataset.Text(row, kMemFilename), dataset.Number(row, kMemFilesize),
                           static_cast<std::int32_t>(dataset.Number(row, kMemFiledate))});
    return records;
}

// Reads the whole file in binary mode and parses it into a fresh dataset with the file memory
// fields, leaving any other dataset untouched. A missing file and a failed parse both give an
// empty vector, which looks the same as an empty memory.
std::vector<TFileMemRecord> FileMemRecordsFromFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    TXmlDataset copy(FileMemoryFields());
    if (!copy.FromXml(text.str()))
        return {};
    std::vector<TFileMemRecord> records;
    for (std::size_t row = 0; row < copy.RowCount(); ++row)
        records.push_back({copy.Text(row, kMemFilename), copy.Number(row, kMemFilesize),
                           static_cast<std::int32_t>(copy.Number(row, kMemFiledate))});
    return records;
}

// Builds the grid over the given records, with a note line under it that is hidden when note is
// empty.
TfrmFileMem::TfrmFileMem(std::vector<TFileMemRecord> records, const QString& note, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmFileMem"));
    setWindowTitle(QStringLiteral(" File Memory"));

    grdFileMem = new QTableView;
    grdFileMem->setObjectName(QStringLiteral("grdFileMem"));
    // The view is the model's parent, so the model is deleted along with the grid.
    grdFileMem->setModel(new TFileMemModel(std::move(records), grdFileMem));
    grdFileMem->setAlternatingRowColors(true);
    // No edit triggers: the grid only shows records, matching the model, which has no setData.
    grdFileMem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdFileMem->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the grid instead of moving from cell to cell.
    grdFileMem->setTabKeyNavigation(false);
    // The name column takes the spare width; size and date fit their content.
    grdFileMem->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdFileMem->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grdFileMem->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    lblNote = new QLabel(note);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    lblNote->setVisible(!note.isEmpty());

    btnClose = new QPushButton(QStringLiteral(" &Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("Close File Memory"));
    btnClose->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdFileMem, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblNote, 1);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
    resize(620, 420);

    // Close rejects, so the dialog has no accepted result to check.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}
