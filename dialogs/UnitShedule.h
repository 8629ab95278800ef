// The time schedule dialog TfrmShedule: a list of weekday windows and the switch for days
// without one. It edits the common schedule and each rule's own.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;
class QTime;
class QTimeEdit;

// The entries of a stored schedule text: split at ";" outside "|" pairs, the pairs removed
// ("||" inside a pair stands for one "|"); an entry not enclosed is trimmed and its blank runs
// made single. Empty pieces are dropped.
QStringList SplitScheduleText(const QString& text);
// The stored form: every entry enclosed in "|", ";" between them; no entries give "".
QString JoinScheduleText(const QStringList& entries);
// One entry: ["!"]day + " " + from + " " + until, times as "HH:mm:ss".
QString ScheduleEntry(const QString& day, bool invert, const QTime& from, const QTime& until);

class TfrmShedule : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmShedule(QWidget* parent = nullptr);

    // Fills the list from a stored schedule text and sets the switch.
    void SetSchedule(const std::string& text, bool enableOtherDays);
    std::string Schedule() const;
    bool EnableOtherDays() const;
    QStringList Entries() const;
    bool Saved() const { return result() == QDialog::Accepted; }
    // The end time is later than the start time.
    bool TimesValid() const;

    void btnAddClick();
    void btnDelClick();
    // Up (-1) or down (+1) by one place.
    void MoveEntry(int step);

    QComboBox* cmbxDay = nullptr;
    QCheckBox* cbxInvert = nullptr;
    QTimeEdit* dtpTimeFrom = nullptr;
    QTimeEdit* dtpTimeUntil = nullptr;
    QListWidget* LBTimeSchedule = nullptr;
    QMenu* pmnTimeSchedule = nullptr;
    QAction* Up1 = nullptr;
    QAction* Down1 = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDel = nullptr;
    QCheckBox* cbxEnableOtherDays = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    void CheckTimes();

};
