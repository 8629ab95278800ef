// TfrmFileMem: shows a rule's file memory, read-only, from a copy taken when it opens.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class TXmlDataset;

struct TFileMemRecord {
    std::string Name;
    std::int64_t Size = 0;
    std::int32_t Date = 0;  // packed file date
};

// The records of a file memory table, in table order (none when it is not open).
std::vector<TFileMemRecord> FileMemRecords(const TXmlDataset& dataset);
// The records of a file memory file as last written; none when it is missing or unreadable.
// The file is only read: a damaged file stays where it is.
std::vector<TFileMemRecord> FileMemRecordsFromFile(const std::string& file);

class TfrmFileMem : public QDialog {
    Q_OBJECT
  public:
    // note: a line under the grid saying where the records come from; empty: none.
    TfrmFileMem(std::vector<TFileMemRecord> records, const QString& note,
                QWidget* parent = nullptr);

    QTableView* grdFileMem = nullptr;
    QLabel* lblNote = nullptr;
    QPushButton* btnClose = nullptr;
};
