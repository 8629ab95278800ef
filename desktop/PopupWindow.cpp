/*
 * Shows rule notifications as frameless stay-on-top windows stacked on the primary screen.
 * TPopupStack::Show builds a TPopupWindow from a TPopup, places it relative to the newest open
 * one, appends it to windows_ and shows it. Each window's destroyed signal removes it from
 * windows_, so a window closed by a click also leaves the list. CloseAll and CloseEverything go
 * through Forget, which drops the entry and then closes the window, which then deletes itself.
 */
#include "desktop/PopupWindow.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The labels get this width minus 24, which is the layout's left and right margins of 12 each, so
// 316 px.
constexpr int kWidth = 340;
constexpr int kMargin = 12;      // from the screen edges and between pop-ups
constexpr int kCascadeStep = 28; // offset of a new column when the screen is full

// Engine texts use CR LF between lines.
QStringList Lines(const std::string& text) {
    // A lone LF also breaks a line, and an empty text gives one empty line, because split keeps
    // empty parts.
    QString plain = QString::fromStdString(text);
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return plain.split(QLatin1Char('\n'));
}

// Each line elided in the middle to the width, so long paths keep both ends.
QString Elided(const QStringList& lines, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QStringList elided;
    // Lines that fit are returned unchanged; only wider ones lose their middle to an ellipsis.
    for (const auto& line : lines) elided << metrics.elidedText(line, Qt::ElideMiddle, width);
    return elided.join(QLatin1Char('\n'));
}

}  // namespace

TPopupWindow::TPopupWindow(const TPopup& popup, std::function<void()> clicked)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      colour_(popup.Red, popup.Green, popup.Blue),
      error_(popup.Error),
      clicked_(std::move(clicked)) {
    setObjectName(QStringLiteral("PopupWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // close() then deletes the window, which emits the destroyed signal that TPopupStack listens
    // to.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(6);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("lblPopupTitle"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    body_ = new QLabel(this);
    body_->setObjectName(QStringLiteral("lblPopupBody"));
    const int textWidth = kWidth - 24;
    const QStringList titleLines = Lines(popup.Title);
    const QStringList bodyLines = Lines(popup.Body);
    title_->setText(Elided(titleLines, bold, textWidth));
    body_->setText(Elided(bodyLines, body_->font(), textWidth));
    // The whole text, for paths too long to show.
    setToolTip(titleLines.join(QLatin1Char('\n')) + QLatin1String("\n\n") +
               bodyLines.join(QLatin1Char('\n')));
    // Plain text stops markup in engine texts from being rendered. Mouse transparency lets presses
    // reach mousePressEvent. Black text stays readable on the light gradient whatever the palette.
    for (QLabel* label : {title_, body_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    layout->addWidget(title_);
    layout->addWidget(body_);
    // Sets the height from the label contents, so Place can read the final size().
    adjustSize();
}

// Returns the elided text as shown; the full text is only in the tooltip.
QString TPopupWindow::Title() const { return title_->text(); }
QString TPopupWindow::Body() const { return body_->text(); }

void TPopupWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, colour_);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(rect(), gradient);
    painter.setPen(colour_.darker(140));
    // Shrinking by one pixel keeps the right and bottom edges of the 1-px border inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TPopupWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The callback runs before close(), while the window still exists.
    if (clicked_) clicked_();
    close();
}

TPopupStack::~TPopupStack() { CloseEverything(); }

bool TPopupStack::Show(const void* owner, const TPopup& popup, std::function<void()> clicked) {
    auto* window = new TPopupWindow(popup, std::move(clicked));
    window->SetOwner(owner);
    connect(window, &QObject::destroyed, this,
            [this, window] { windows_.removeOne(window); });
    // Placing happens before the append, so the window is positioned against the previous newest
    // pop-up and not against itself.
    Place(*window);
    windows_.append(window);
    window->show();
    return window->isVisible();
}

void TPopupStack::CloseAll(const void* owner) {
    // Iterates over a copy because Forget removes entries from windows_.
    for (TPopupWindow* window : QList<TPopupWindow*>(windows_))
        if (window->Owner() == owner) Forget(window);
}

void TPopupStack::CloseEverything() {
    for (TPopupWindow* window : QList<TPopupWindow*>(windows_)) Forget(window);
}

void TPopupStack::Forget(TPopupWindow* window) {
    windows_.removeOne(window);
    window->close();  // deletes itself
}

// Example: an available area from (0,0) to (1919,1079) and a 340×100 pop-up. The first pop-up goes
// at (1567,967) and the next at (1567,855). Once y would fall below 12, a new column starts at x
// 1539 and y 939. If x runs past the left edge, it wraps back to 1567.
void TPopupStack::Place(TPopupWindow& window) const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = window.size();
    // Bottom right, above the newest open pop-up; a new column starts when the top is reached.
    QPoint at(area.right() - kMargin - size.width(), area.bottom() - kMargin - size.height());
    if (!windows_.isEmpty()) {
        const QRect newest = windows_.last()->geometry();
        at = QPoint(newest.left(), newest.top() - kMargin - size.height());
        if (at.y() < area.top() + kMargin)
            at = QPoint(newest.left() - kCascadeStep,
                        area.bottom() - kMargin - size.height() - kCascadeStep);
        if (at.x() < area.left()) at.setX(area.right() - kMargin - size.width());
    }
    window.move(at);
}
