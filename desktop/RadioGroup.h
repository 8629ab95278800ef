// A titled group of radio buttons with one chosen item, addressed by its index.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    TRadioGroup(const QString& title, const QStringList& items, bool horizontal = false,
                QWidget* parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);  // -1 or out of range: none chosen
    int Count() const;

  signals:
    void ItemIndexChanged(int index);

  private:
    QButtonGroup* group_ = nullptr;
};
