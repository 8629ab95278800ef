// The global settings in their controls, and the writers of the program-wide options.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>

#include "desktop/MainUnit.h"
#include "toolkit/UnitHttp.h"
#include "toolkit/FileOps.h"

namespace {

constexpr std::string_view kOptions = "Options";
constexpr std::string_view kHttp = "Http";

// Marks a text box valid (green) or invalid (red).
void MarkValid(QLineEdit& edit, bool valid) {
    edit.setStyleSheet(valid ? QStringLiteral("QLineEdit { color: #107c10; }")
                             : QStringLiteral("QLineEdit { color: #d00000; }"));
}

std::string Trimmed(const QLineEdit& edit) { return edit.text().trimmed().toStdString(); }

}  // namespace

// Each control receives its value; a value that differs from the control's own runs the
// control's change handler as a user's change would, which writes the value back.
void TMainForm::LoadGlobalSettingsIntoControls() {
    TDrovix2Host& host = *host_;
    cmbxLanguage->setCurrentIndex(host.Language);
    cmbxLanguageClick();  // also when the index did not change

    // The desktop runs in whole seconds.
    edtScanTime->setValue(host.CyclusTime / 1000);
    tmrCyclus->setInterval(edtScanTime->value() * 1000);
    cbxRunAtStartup->setChecked(host.RunAtStartup);
    cbxRunInSystemTray->setChecked(host.MinTray);
    edtRulesQty->setValue(host.Qty);
    host.LastIndex = edtRulesQty->value() - 1;
    PgCtrlThreads->setCurrentIndex(host.ThreadTabIndex);

    // Copies: each handler stores its box's value in the host's settings.
    const THttpSettings http = host.Http;
    edtHttpBoundPort->setValue(http.Port);
    edtHttpBoundIp->setText(QString::fromStdString(http.IP));
    edtHttpUsername->setText(QString::fromStdString(http.Username));
    edtHttpPassword->setText(QString::fromStdString(http.Password));
    cbxHttpServer->setChecked(http.Enable);
}

void TMainForm::cmbxLanguageClick() {
    host_->Language = cmbxLanguage->currentIndex();
    (void)host_->AppIniCtrl().WriteInteger(kOptions, "Language", host_->Language);
    ApplyLanguage();
}

void TMainForm::edtScanTimeChange() {
    host_->CyclusTime = edtScanTime->value() * 1000;
    tmrCyclus->setInterval(host_->CyclusTime);
    (void)host_->AppIniCtrl().WriteInteger(kOptions, "CyclusTime", host_->CyclusTime);
}

void TMainForm::edtRulesQtyChange() {
    host_->Qty = edtRulesQty->value();
    (void)host_->AppIniCtrl().WriteInteger(kOptions, "Qty", host_->Qty);
    // The number of workers is fixed for this run.
    if (windowCreated_ && !restartShown_) {
        restartShown_ = true;
        ShowMessage(QMessageBox::Information, Variables_.Text(QStringLiteral("RestartNeeded")));
    }
}

void TMainForm::cbxRunAtStartupChange() {
    const bool on = cbxRunAtStartup->isChecked();
    host_->RunAtStartup = on;
    // At log-on the program must open this configuration, not the one of its default folder.
    const bool done = SetRunAtStartup(host_->Context.BaseName, options_.ExecutablePath, on,
                                      {"--home", host_->Context.ProgramFolder});
    cbxRunAtStartup->setStyleSheet(done ? QString() : QStringLiteral("QCheckBox { color: #d00000; }"));
    (void)host_->AppIniCtrl().WriteBool(kOptions, "RunAtStartup", on);
}

void TMainForm::cbxRunInSystemTrayChange() {
    host_->MinTray = cbxRunInSystemTray->isChecked();
    SetTrayActive(host_->MinTray);
    (void)host_->AppIniCtrl().WriteBool(kOptions, "MinTray", host_->MinTray);
}

void TMainForm::cbxHttpServerChange() {
    const bool on = cbxHttpServer->isChecked();
    host_->Http.Enable = on;
    (void)host_->AppIniCtrl().WriteBool(kHttp, "Enable", on);
    // While the window loads, the workers do not exist yet: the server starts at the end
    // of the start-up, when the page has rules to show.
    if (windowCreated_) {
        const std::string report = on ? StartHttpServer() : StopHttpServer();
        if (!report.empty()) SetStatusText(report);
        ShowHttpServerState();
        return;
    }
    SetHttpBoxesLocked(on);
}

void TMainForm::SetHttpBoxesLocked(bool locked) {
    for (QLineEdit* box : {edtHttpBoundIp, edtHttpUsername, edtHttpPassword})
        box->setReadOnly(locked);
    edtHttpBoundPort->setReadOnly(locked);
    // The style sheet's read-only look follows the property only when polished again.
    edtHttpBoundPort->style()->unpolish(edtHttpBoundPort);
    edtHttpBoundPort->style()->polish(edtHttpBoundPort);
}

void TMainForm::ShowHttpServerState() {
    // The box shows whether the server runs (a failed start or the export's stop leaves the
    // setting as it is: the next start of the program tries again).
    const bool running = httpServer_ && httpServer_->Active();
    {
        const QSignalBlocker quiet(cbxHttpServer);
        cbxHttpServer->setChecked(running);
    }
    SetHttpBoxesLocked(running);
}

void TMainForm::edtHttpBoundIpChange() {
    const std::string text = Trimmed(*edtHttpBoundIp);
    const bool valid = !IsInvalidIP(text);
    MarkValid(*edtHttpBoundIp, valid);
    host_->Http.IP = valid ? text : "0.0.0.0";
    (void)host_->AppIniCtrl().WriteString(kHttp, "IP", host_->Http.IP);
}

void TMainForm::edtHttpBoundPortChange() {
    host_->Http.Port = edtHttpBoundPort->value();
    (void)host_->AppIniCtrl().WriteInteger(kHttp, "Port", host_->Http.Port);
}

void TMainForm::edtHttpUsernameChange() {
    host_->Http.Username = Trimmed(*edtHttpUsername);
    (void)host_->AppIniCtrl().WriteString(kHttp, "Username", host_->Http.Username);
}

void TMainForm::edtHttpPasswordChange() {
    host_->Http.Password = Trimmed(*edtHttpPassword);
    (void)host_->AppIniCtrl().WriteString(kHttp, "Password", host_->Http.Password);
}

void TMainForm::PgCtrlThreadsChange() {
    host_->ThreadTabIndex = PgCtrlThreads->currentIndex();
    (void)host_->AppIniCtrl().WriteInteger(kOptions, "ThreadTabIndex", host_->ThreadTabIndex);
}
