// A modal list of placeholders ("token;description" lines) from which the user picks one.
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

class TParamPicker : public QDialog {
    Q_OBJECT
  public:
    TParamPicker(const std::vector<std::string>& params, const QString& caption,
                 const QString& saveCaption, const QString& saveHint, const QString& closeHint,
                 QWidget* parent);

    bool Saved() const { return saved_; }
    // The chosen short name; the first row's until another row is selected.
    QString Choice() const { return choice_; }

    QTableWidget* grdParams = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool saved_ = false;
    QString choice_;
};
