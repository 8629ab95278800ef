#include "dialogs/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>

namespace {

bool IsValueBox(QObject* object) {
    return qobject_cast<QAbstractSpinBox*>(object) != nullptr ||
           qobject_cast<QComboBox*>(object) != nullptr;
}

class TWheelGuard : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && IsValueBox(watched)) {
            // The wheel must not hand a box the focus on its way past.
            static_cast<QWidget*>(watched)->setFocusPolicy(Qt::StrongFocus);
        } else if (event->type() == QEvent::Wheel && IsValueBox(watched) &&
                   !static_cast<QWidget*>(watched)->hasFocus()) {
            // Not taken: the application passes it on to the scroll area around the box.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void InstallWheelGuard() {
    static QPointer<QObject> installed;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || installed)
        return;
    installed = new TWheelGuard(application);
    application->installEventFilter(installed);
}
