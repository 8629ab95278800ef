// The schedule, event manager and mail dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimeEdit>

#include "DialogShots.h"
#include "dialogs/UnitEventManager.h"
#include "dialogs/UnitShedule.h"

namespace {

TRegisterShot schedule{{"dialog-schedule.png",
                        [](TMainForm& form) {
                            form.SelectRule(0);
                            form.btnTimeSchedule->click();
                        },
                        [](QDialog& dialog) {
                            // The cast is checked, so if the opener shows a different dialog it is
                            // grabbed unfilled instead of failing.
                            auto* shedule = dynamic_cast<TfrmShedule*>(&dialog);
                            if (shedule == nullptr) return;
                            // Loads three schedule entries and then sets the day and time editors,
                            // so the picture shows both a filled list and a pending entry from
                            // 08:00 to 12:00.
                            shedule->SetSchedule(
                                "|Monday 07:00:00 19:00:00|;|Friday 07:00:00 15:30:00|;"
                                "|!Sunday 00:00:00 23:59:59|",
                                true);
                            shedule->cmbxDay->setCurrentIndex(6);
                            shedule->dtpTimeFrom->setTime(QTime(8, 0));
                            shedule->dtpTimeUntil->setTime(QTime(12, 0));
                        }}};

TRegisterShot eventManager{{"dialog-event-manager.png", [](TMainForm& form) {
    form.SelectRule(0);
    form.btnEventManager->click();
}}};

TRegisterShot mailSetup{{"dialog-mail-setup.png",
                         [](TMainForm& form) {
                             form.SelectRule(0);
                             form.btnEventManager->click();
                         },
                         [](QDialog& dialog) {
                             // Clicking this button opens a second dialog from the event manager.
                             // RunDialog then clears current during Fill, so the nested dialog
                             // becomes the picture and the event manager is rejected without a
                             // grab.
                             if (auto* events = dynamic_cast<TfrmEventManager*>(&dialog))
                                 events->BtnBody[evError]->click();
                         }}};

TRegisterShot mailServer{{"dialog-mail-server.png", [](TMainForm& form) {
    // This opener selects no rule before clicking.
    form.btnCommonMailSrvSetup->click();
}}};

TRegisterShot mailOutput{{"dialog-mail-output.png", [](TMainForm& form) {
    form.SelectRule(0);
    form.btnAddOutputMail->click();
}}};

}  // namespace
