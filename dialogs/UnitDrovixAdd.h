// The folder dialog TfrmDrovixAdd: picks a local folder, by typing, browsing or drag and drop.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QTimer;

class TfrmDrovixAdd : public QDialog {
    Q_OBJECT
  public:
    // allowEmpty: an empty folder counts as saved when "Add" is pressed.
    explicit TfrmDrovixAdd(const QString& initialFolder, bool allowEmpty = false,
                           QWidget* parent = nullptr);

    // True after "Add" with a folder (or with none when that is allowed).
    bool Saved() const { return saved_; }
    // The folder as added: trimmed, without trailing "\" or "/".
    QString Folder() const;

    QLineEdit* edtDirectory = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* tmrCheck = nullptr;  // 500 ms after the last change: green when the folder exists

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void btnAddClick();
    void CheckFolder();

    bool allowEmpty_ = false;
    bool saved_ = false;
};
