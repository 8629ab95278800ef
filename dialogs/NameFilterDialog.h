// The common form of the two name filter list dialogs: a ";"-separated mask list edited as a
// whole or entry by entry, and a sample name that turns green when the list lets it pass.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "toolkit/Masks.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

// The texts and object names that tell the file form from the directory form.
struct TNameFilterForm {
    const char* FormName;    // object name, e.g. "frmFileFilter"
    const char* Caption;     // built-in window title
    const char* FilterBox;   // object name of the whole-list box
    const char* List;        // object name of the list box
    const char* CheckBox;    // object name of the sample name box
    const char* Heading;     // label over the list
    const char* CheckLabel;  // label of the sample name box
    const char* CheckHint;
    const char* SaveHint;
    const char* CloseHint;
};

class TNameFilterDialog : public QDialog {
    Q_OBJECT
  public:
    TNameFilterDialog(const TNameFilterForm& form, QWidget* parent);
    ~TNameFilterDialog() override;

    // Set before Refresh: the rule's Debug flag and the text in front of the mask traces.
    bool Debug = false;
    std::string TraceTag;
    // Shows an error with an OK button; empty: a message box over the dialog.
    std::function<void(const QString& text)> Message;
    // Translation texts by key; empty: the built-in English texts.
    std::function<QString(const QString& key)> Text;

    // The filter text (the whole list); setting it does not refresh.
    QString FilterText() const { return filterText_; }
    void SetFilterText(const QString& text) { filterText_ = text; }
    // The mask used when no entry gives one ("*" for include lists, "" for none).
    void SetDefaultMask(const QString& mask) { defaultMask_ = mask; }
    // Shows the filter text in the box and the list and rebuilds the masks from it.
    void Refresh();

    // The sample name; setting it runs the same handler as typing it.
    QString CheckText() const;
    void SetCheckText(const QString& text);
    // True only after "&Save".
    bool Saved() const { return result() == QDialog::Accepted; }
    // The sample name currently passes the masks (green).
    bool CheckPasses() const { return passes_; }

    void btnAddClick();
    void btnDelClick();
    // Moves the selected entry one place up (-1) or down (+1) and re-joins the list.
    void MoveSelected(int step);

    QLabel* lblFilter = nullptr;
    QLineEdit* edtFilter = nullptr;   // edtFileFilter / edtDirFilter
    QListWidget* LBFilter = nullptr;  // LBFileFilter / LBDirFilter
    QMenu* pmnFilter = nullptr;
    QAction* Up1 = nullptr;
    QAction* Down1 = nullptr;
    QLineEdit* edtAddFilter = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDel = nullptr;
    QLabel* lblCheck = nullptr;
    QLineEdit* edtCheck = nullptr;  // edtCheckFile / edtCheckDir
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    // The sample box changed (typed or set): by default only the check.
    virtual void CheckBoxChanged();
    // Tests the sample name against the masks and colours it; the directory form traces
    // with the directory texts.
    virtual bool MatchesMasks(const std::string& name) const;
    void Check();
    void ShowMessage(const QString& text);
    const TFileMasksPtr& Masks() const { return masks_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FilterBoxChanged();
    // Gives the filter box a new text and runs its handler, also when the text is the same.
    void SetFilterBox(const QString& text);
    QString JoinedList() const;

    QString filterText_;
    QString defaultMask_;
    TFileMasksPtr masks_;
    bool passes_ = false;
};

// The syntax hint of the filter and add boxes.
QString MaskSyntaxHint();
