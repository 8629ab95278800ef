// DialogShots HOME OUT-FOLDER [PICTURE...]: builds the main window on the program folder HOME
// (its Drovix2.ini), opens each registered dialog from it and saves what the dialog shows.
// Run on a display (scripts/screenshot.sh starts a private Xvfb).
#include "DialogShots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <algorithm>
#include <cstdio>

std::vector<TDialogShot>& DialogShots() {
    static std::vector<TDialogShot> shots;
    return shots;
}

namespace {

void Settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: DialogShots HOME OUT-FOLDER [PICTURE...]\n");
        return 2;
    }
    QApplication application(argc, argv);
    const std::string home = argv[1];
    const QString out = QString::fromLocal8Bit(argv[2]);
    std::vector<std::string> wanted(argv + 3, argv + argc);

    const TDialogShot* current = nullptr;
    int saved = 0, missed = 0;
    TDesktopOptions options;
    options.ProgramFolder = home.back() == '/' ? home : home + "/";
    options.ExecutablePath = options.ProgramFolder + "Drovix2";
    options.Arguments = {options.ExecutablePath};
    options.Message = [](QMessageBox::Icon, const QString& text) {
        std::fprintf(stderr, "DialogShots: message: %s\n", text.toLocal8Bit().constData());
    };
    options.RunDialog = [&](QDialog& dialog) {
        if (current == nullptr) return;
        if (current->Fill) current->Fill(dialog);
        if (current == nullptr) {  // Fill opened a dialog from this one: that was the picture
            dialog.reject();
            return;
        }
        dialog.show();
        dialog.raise();
        Settle(400);
        const QString path = out + "/" + QString::fromStdString(current->Picture);
        if (dialog.grab().save(path)) {
            std::printf("saved %s\n", path.toLocal8Bit().constData());
            ++saved;
        } else {
            std::fprintf(stderr, "DialogShots: cannot save %s\n", path.toLocal8Bit().constData());
        }
        current = nullptr;  // only the first dialog of an opener is the picture
        dialog.reject();
    };
    TMainForm form(options);
    form.show();
    Settle(600);
    for (const TDialogShot& shot : DialogShots()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shot.Picture) == wanted.end())
            continue;
        current = &shot;
        shot.Open(form);
        Settle(100);
        if (current != nullptr) {
            std::fprintf(stderr, "DialogShots: %s: the opener showed no dialog\n",
                         shot.Picture.c_str());
            ++missed;
            current = nullptr;
        }
    }
    form.FormDestroy();
    return saved > 0 && missed == 0 ? 0 : 1;
}
