// TfrmFileRename: edits a copy of a rule's rename list and tries it on an example name.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "platform/XmlDataset.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;
class TRegExEngine;

class TfrmFileRename : public QDialog {
    Q_OBJECT
  public:
    // list: the rule's rename list, copied; the dialog never touches it. fileName: the list's
    // file, shown in the status line's hint. readOnly: the list may be looked at and tried,
    // not changed (the rule's pass is running).
    TfrmFileRename(const TXmlDataset& list, const QString& fileName, bool readOnly,
                   QWidget* parent = nullptr);
    ~TfrmFileRename() override;

    // The edited copy (open, never written to a file).
    const TXmlDataset& List() const { return list_; }
    bool ReadOnly() const { return readOnly_; }
    // The status line's text when no test error shows.
    void SetNote(const QString& note);
    // The example name as typed; setting it runs the test.
    QString Sample() const;
    void SetSample(const QString& sample);
    // The last test's result.
    QString Result() const;

    // Runs the list over the trimmed example; with loud, each failing row is shown in a
    // message, otherwise the first failure shows in the status line.
    void Test(bool loud);
    void btnCheckRegExClick() { Test(true); }
    void btnReplacementParametersClick();

    // Runs the parameter picker; empty: exec(). A test plays the user here.
    std::function<void(QDialog&)> RunDialog;
    // Shows an error with an OK button; empty: a message box.
    std::function<void(const QString&)> ErrorMessage;

    QTableWidget* grdRegEx = nullptr;
    QPushButton* btnInsertRegEx = nullptr;
    QPushButton* btnAddRegEx = nullptr;
    QPushButton* btnDelRegEx = nullptr;
    QPushButton* btnCheckRegEx = nullptr;
    QPushButton* btnReplacementParameters = nullptr;
    QPushButton* btnClose = nullptr;
    QCheckBox* cbxCaseLess = nullptr;
    QCheckBox* cbxExtended = nullptr;
    QCheckBox* cbxAnchored = nullptr;
    QCheckBox* cbxUngreedy = nullptr;
    QCheckBox* cbxReplaceAll = nullptr;
    QLineEdit* edtInputFilename = nullptr;
    QLineEdit* edtOutputFilename = nullptr;
    QStatusBar* sttsbarFileRename = nullptr;

  private:
    void FillGrid();
    void FillRow(int row);
    void CellEdited(int row, int column);
    void InsertRow(std::size_t row);
    void DeleteCurrentRow();
    void ShowStatus(const QString& text, bool error);

    TXmlDataset list_;
    std::unique_ptr<TRegExEngine> engine_;  // the dialog's own, never the rule's
    bool readOnly_ = false;
    bool filling_ = false;
    QString statusText_;  // the line shown when no error is
};
