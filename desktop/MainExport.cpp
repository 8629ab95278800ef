// Opening the export to the service and keeping its folder.
#include "desktop/MainUnit.h"
#include "dialogs/UnitExportToRegistry.h"

// Gathers what the export dialog needs: the program folder, the base name, the file id of each
// worker and the last export folder. It adds callbacks for texts, messages and stopping the HTTP
// server.
void TMainForm::btnExportToServiceClick() {
    TDrovix2Host& host = *host_;
    TExportSetup setup;
    setup.ProgramFolder = host.Context.ProgramFolder;
    setup.BaseName = host.Context.BaseName;
    for (const auto& worker : host.Workers()) setup.FileIds.push_back(worker->FileId());
    setup.Directory = host.SrvExportPath;
    setup.Text = [this](const QString& key) { return Variables_.Text(key); };
    // A message callback is passed only when the window has one; the button argument is dropped.
    if (options_.Message)
        setup.Message = [this](QMessageBox::Icon icon, const QString& text,
                               QMessageBox::StandardButton) { options_.Message(icon, text); };
    // Stops the HTTP server and shows a non-empty report on the status bar. It then refreshes the
    // shown server state and hands the report back to the dialog.
    setup.StopStatusServer = [this] {
        const std::string report = StopHttpServer();
        if (!report.empty()) SetStatusText(report);
        ShowHttpServerState();
        return report;
    };

    TfrmExportToRegistry dialog(std::move(setup), this);
    TranslateDialog(dialog);
    RunDialog(dialog);
    // Kept as typed, also when nothing was exported.
    host.SrvExportPath = dialog.Directory().toStdString();
    (void)host.AppIniCtrl().WriteString("Options", "SrvExportPath", host.SrvExportPath);
}
