// Small display widgets of the thread view: the schedule lamps and the thread status line.
#pragma once

#include <QColor>
#include <QWidget>

// A round lamp: lit colour or off colour.
class TLed : public QWidget {
public:
    explicit TLed(QWidget* parent = nullptr);
    void SetLit(bool lit);
    bool Lit() const { return lit_; }
    QColor Colour() const { return lit_ ? litColour_ : offColour_; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lit_ = false;
    QColor litColour_;
    QColor offColour_;
};

// A short horizontal line with arrow ends whose colour shows a rule's thread state.
class TThreadLine : public QWidget {
public:
    explicit TThreadLine(QWidget* parent = nullptr);
    void SetColour(const QColor& colour);
    QColor Colour() const { return colour_; }
    QSize sizeHint() const override { return {60, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_{Qt::black};
};

// Colours of the thread status line: no thread, a thread runs, it runs and was told to stop.
inline const QColor kThreadIdleColour{Qt::black};
inline const QColor kThreadRunningColour{0, 255, 0};     // lime
inline const QColor kThreadStoppingColour{255, 128, 0};  // orange, 33023
