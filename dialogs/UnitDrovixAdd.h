// The folder dialog TfrmDrovixAdd: picks a local folder, by typing, browsing or drag and drop.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;
class QTimer;

class TfrmDrovixAdd : public QDialog {
    Q_OBJECT
  public:
    // allowEmpty: an empty folder counts as saved when "Add" is pressed.
    explicit TfrmDrovixAdd(const QString& initialFolder, bool allowEmpty = false,
                           QWidget* parent = nullptr);

    // Colours the box now (the timer does it 500 ms after the last change).
    void CheckFolderNow() { CheckFolder(); }
    // True after "Add" with a folder (or with none when that is allowed).
    bool Saved() const { return saved_; }
    // The folder as added: trimmed, without trailing "\" or "/".
    QString Folder() const;

    // The folder a relative path is taken in (the program folder, as the rules take it); empty:
    // the working directory.
    QString BaseFolder;
    // Characters a folder may not hold here (";" when it goes into the destination list): "Add"
    // then shows a message and the dialog stays open.
    QString ForbiddenChars;
    // Translation texts by key and the message box; empty: English and a modal box.
    std::function<QString(const QString& key)> Text;
    std::function<void(const QString& text)> Message;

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
    // A typed folder as a path the checks can use: relative ones in BaseFolder.
    QString Absolute(const QString& folder) const;

    bool allowEmpty_ = false;
    bool saved_ = false;
};
