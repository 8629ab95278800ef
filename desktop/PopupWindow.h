// The notification window of a rule event and the stack that cascades them on the screen.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>

#include "engine/WorkerEvents.h"

class QLabel;

// A frameless window with a bold two-line title and a four-line body over a gradient from
// the pop-up's colour to white. It never times out; a click closes it.
class TPopupWindow : public QWidget {
public:
    explicit TPopupWindow(const TPopup& popup, std::function<void()> clicked);

    QString Title() const;
    QString Body() const;
    QColor FirstColour() const { return colour_; }
    bool Error() const { return error_; }
    const void* Owner() const { return owner_; }
    void SetOwner(const void* owner) { owner_ = owner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor colour_;
    bool error_ = false;
    const void* owner_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    std::function<void()> clicked_;
};

// The open pop-ups of every rule. GUI thread only.
class TPopupStack : public QObject {
public:
    explicit TPopupStack(QObject* parent = nullptr) : QObject(parent) {}
    ~TPopupStack() override;

    // Opens a pop-up for owner above the ones already open; true once it is visible.
    // clicked runs on the click, before the window closes.
    bool Show(const void* owner, const TPopup& popup, std::function<void()> clicked);
    // Closes the open pop-ups of owner.
    void CloseAll(const void* owner);
    void CloseEverything();
    // Open pop-ups, oldest first.
    QList<TPopupWindow*> Windows() const { return windows_; }

private:
    void Place(TPopupWindow& window) const;
    void Forget(TPopupWindow* window);

    QList<TPopupWindow*> windows_;
};
