#include "desktop/DesktopProgram.h"

#include <QApplication>
#include <QProxyStyle>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/ImageList.h"
#include "desktop/MainUnit.h"
#include "desktop/QuitSignals.h"
#include "desktop/RuleIcons.h"
#include "desktop/SingleInstance.h"
#include "desktop/StartUp.h"
#include "platform/AppLog.h"
#include "platform/ProgramFolder.h"

namespace {

// Exceptions that reach the event loop go to the application log; the program goes on.
class TDrovix2Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            AppLog().Add(std::string("Exception: ") + error.what());
        } catch (...) {
            AppLog().Add("Exception: unknown");
        }
        return false;
    }
};

// Hints come after a second.
class THintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 1000;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

std::string ExecutablePath(const char* argument0) {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argument0 != nullptr ? argument0 : "Drovix2") : path.string();
}

}  // namespace

int Drovix2Main(int argc, char** argv) {
    const std::vector<std::string> afterProgram(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string executable = ExecutablePath(argc > 0 ? argv[0] : nullptr);
    const TDesktopNames names = DeriveDesktopNames(executable);

    // Before any window: a second start ends silently and leaves the first one alone.
    TSingleInstance instance(names.BaseName);
    if (!instance.First()) return 0;

    const std::string programFolder = ResolveProgramFolder(afterProgram);
    std::error_code ec;
    if (!std::filesystem::is_directory(programFolder, ec)) {
        std::fprintf(stderr, "Drovix2: program folder %s does not exist\n", programFolder.c_str());
        return 1;
    }
    std::vector<std::string> arguments{argc > 0 ? argv[0] : executable};
    for (auto& argument : WithoutHomeOption(afterProgram)) arguments.push_back(argument);

    TDrovix2Application application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Drovix2"));
    QApplication::setApplicationDisplayName(QStringLiteral("Drovix2"));
    // The tray keeps the program alive with no window; it ends through FormClose or Exit.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ImageListIcon(kIconTrayScanning));
    QuitOnTerminationSignals(&application);
    QApplication::setStyle(new THintStyle);

    TDesktopOptions options;
    options.ProgramFolder = programFolder;
    options.ExecutablePath = executable;
    options.Arguments = std::move(arguments);
    TMainForm form(std::move(options));
    // A signal during start-up (a box may have been open) ends the program here.
    const int status = TerminationRequested() ? 0 : QApplication::exec();
    form.FormDestroy();
    return status;
}
