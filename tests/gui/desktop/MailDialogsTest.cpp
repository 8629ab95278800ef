// The event manager and the mail dialogs: address strings, what each opener stores, the test
// buttons (the mail one through a real SMTP server) and mail destinations of the output list.
#include <QCheckBox>
#include <algorithm>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "DesktopTestSupport.h"
#include "desktop/PopupWindow.h"
#include "dialogs/UnitCommandPar.h"
#include "dialogs/UnitDrovixAddMail.h"
#include "dialogs/UnitEventManager.h"
#include "dialogs/UnitMailServerSetup.h"
#include "dialogs/UnitMailSetup.h"
#include "engine/UnitDMDrovix.h"
#include "support/LocalListener.h"
#include "support/SmtpTestServer.h"

namespace {

class MailDialogsTest : public TDesktopTest {
  protected:
    // Makes a single rule and selects it, so the buttons and menus under test act on rule 0 and
    // its FrameDrovix1 sections.
    TMainForm& MakeRule() {
        Set("Options", "Qty", "1");
        TMainForm& form = MakeForm();
        form.SelectRule(0);
        return form;
    }
    std::string Key(const std::string& section, const std::string& key) const {
        return Written()->ReadString(section, key, "<none>");
    }
    // Keeping the shared pointer in settings_ holds the settings alive, so the returned reference
    // stays valid until the next call; each call fetches the worker's current settings, so changes
    // made by a dialog are seen.
    const TRuleSettings& Rule(TMainForm& form) {
        settings_ = form.Host().Workers()[0]->DMDrovix()->Settings();
        return *settings_;
    }
    std::vector<std::string> ListShown(TMainForm& form) {
        std::vector<std::string> entries;
        for (int row = 0; row < form.lbxOutputDestination->count(); ++row)
            entries.push_back(form.lbxOutputDestination->item(row)->text().toStdString());
        return entries;
    }
    // Runs each dialog through the handler for its type; a dialog nobody handles fails.
    template <class... THandlers>
    void Answer(THandlers... handlers) {
        // Each handler is a lambda that takes one dialog type by reference; the fold over || stops
        // at the first handler whose type matches, and because runDialog_ also receives dialogs
        // opened from inside a dialog, one Answer call can cover a whole chain of nested dialogs.
        runDialog_ = [handlers...](QDialog& dialog) {
            const bool handled = (TryHandler(dialog, handlers) || ...);
            EXPECT_TRUE(handled) << dialog.objectName().toStdString();
        };
    }
    // The dialog type comes from the handler's operator() parameter with its reference removed;
    // for any other dialog type dynamic_cast yields null, and the handler then reports false.
    template <class THandler>
    static bool TryHandler(QDialog& dialog, const THandler& handler) {
        using TDialog = std::remove_reference_t<
            typename TFirstArgument<decltype(&THandler::operator())>::Type>;
        if (auto* typed = dynamic_cast<TDialog*>(&dialog)) {
            handler(*typed);
            return true;
        }
        return false;
    }
    template <class T>
    struct TFirstArgument;
    // Only the specialization for a const member function with one parameter is defined, so a
    // generic, mutable or multi-parameter lambda does not compile as a handler.
    template <class R, class C, class A>
    struct TFirstArgument<R (C::*)(A) const> {
        using Type = A;
    };

    std::shared_ptr<const TRuleSettings> settings_;
};

void Type(QLineEdit* box, const char* text) { box->setText(QString::fromUtf8(text)); }

TEST_F(MailDialogsTest, EventManagerStoresEveryKeyAndTheAddressesAsTyped) {
    TMainForm& form = MakeRule();
    // BtnBody opens the mail setup, whose subject button opens the parameter picker, and
    // SbtnMailSrvSetup opens the server setup; each of these reaches its handler below.
    Answer(
        [](TfrmEventManager& events) {
            EXPECT_EQ(events.windowTitle(), " Event Manager");
            events.cbxEMPopup[evError]->setChecked(true);
            events.cbxEMSound[evBkpSuccess]->setChecked(true);
            Type(events.FlEdtSound[evBkpSuccess], "/sounds/done.wav");
            events.cbxEMMail[evVFError]->setChecked(true);
            events.cbxEMErrorOnce->setChecked(true);
            events.BtnBody[evVFError]->click();
            // The picker saved its first row, %FN, which was appended to the typed "Bad file " to
            // give "Bad file %FN".
            EXPECT_EQ(events.EdtSubjectMail[evVFError]->text(), "Bad file %FN");
            events.SbtnMailSrvSetup->click();
            events.btnSave->click();
        },
        [](TfrmMailSetup& mail) {
            EXPECT_EQ(mail.edtTo->text(), "");
            Type(mail.edtFrom, " drovix@x.org ");
            Type(mail.edtTo, "a@x.org;b@x.org");
            Type(mail.edtBCC, "audit@x.org");
            Type(mail.edtSubject, "Bad file ");
            mail.btnSubjectParam->click();
            mail.mmBody->setPlainText("Folder C:\\in\\new\nFile %FN");
            mail.cbxAttachment->setChecked(true);
            mail.edtMaxAttachment->setValue(100);
            mail.btnSave->click();
        },
        [](TfrmCommandPar& picker) {
            EXPECT_EQ(picker.grdParams->item(0, 0)->text(), "%FN");
            picker.btnSave->click();
        },
        [](TfrmMailServerSetup& server) {
            EXPECT_EQ(server.edtSmtpPort->value(), 25);
            Type(server.edtSmtpHost, "mail.example.org");
            server.edtSmtpPort->setValue(587);
            Type(server.edtSmtpUsername, "rules");
            Type(server.edtSmtpPassword, "s3cret");
            server.btnSave->click();
        });
    form.btnEventManager->click();

    const std::string common = "FrameDrovix1Common";
    EXPECT_EQ(Key(common, "EMEnablePopupOnError"), "1");
    EXPECT_EQ(Key(common, "EMEnablePopupOnSuccess"), "0");
    EXPECT_EQ(Key(common, "EMEnableSoundOnBkpSuccess"), "1");
    EXPECT_EQ(Key(common, "EMSoundOnBkpSuccess"), "/sounds/done.wav");
    EXPECT_EQ(Key(common, "EMEnableMailOnVFError"), "1");
    // The four boxes are joined as From;To;CC;BCC with ";", so the addresses inside To are joined
    // with "," instead, and the empty CC leaves ";;".
    EXPECT_EQ(Key(common, "EMMailAddressesOnVFError"), "drovix@x.org;a@x.org,b@x.org;;audit@x.org");
    EXPECT_EQ(Key(common, "EMSubjectMailOnVFError"), "Bad file %FN");
    // The body is stored on one line: each backslash is doubled and the line break becomes the two
    // characters backslash and n; the C++ literal doubles every backslash again.
    EXPECT_EQ(Key(common, "EMBodyMailOnVFError"), "Folder C:\\\\in\\\\new\\nFile %FN");
    EXPECT_EQ(Key(common, "EMAttachmentMailOnVFError"), "1");
    EXPECT_EQ(Key(common, "EMMaxAttachmentMailOnVFError"), "100");
    EXPECT_EQ(Key(common, "EMErrorOnce"), "1");
    EXPECT_EQ(Key(common, "EMEventAfterScan"), "0");
    EXPECT_EQ(Key(common, "EMSmtpHost"), "mail.example.org");
    EXPECT_EQ(Key(common, "EMSmtpPort"), "587");
    EXPECT_EQ(Key(common, "EMSmtpUsername"), "rules");
    EXPECT_EQ(Key(common, "EMSmtpPassword"), "s3cret");
    EXPECT_EQ(Key(common, "EMSmtpUseCommon"), "0");
    // Every event gets a stored maximum-attachment key, including events that were never touched.
    for (const std::string_view name : kEventNames)
        EXPECT_NE(Key(common, "EMMaxAttachmentMailOn" + std::string(name)), "<none>") << name;

    // The rule uses the values at once, and reads the stored body back with its line break.
    const TEventSetup& event = Rule(form).Events[evVFError];
    // Reading back turns the stored break into "\r\n", while the path's backslashes come back
    // single.
    EXPECT_EQ(event.EMBodyMailOn, "Folder C:\\in\\new\r\nFile %FN");
    EXPECT_EQ(Rule(form).EMSmtpPort, 587);
    TRuleSettings reread;
    reread.SectionPrefix = "FrameDrovix1";
    // A fresh settings object with the same prefix, read from the written file, yields the same
    // body, so storing and reading agree.
    ReadEventKeys(*Written(), reread);
    EXPECT_EQ(reread.Events[evVFError].EMBodyMailOn, event.EMBodyMailOn);

    // Opened again: the addresses show with ";" between them; closing stores nothing.
    const std::string before = ReadFile(IniPath());
    Answer(
        [](TfrmEventManager& events) {
            EXPECT_EQ(events.EdtSubjectMail[evVFError]->text(), "Bad file %FN");
            EXPECT_TRUE(events.cbxEMErrorOnce->isChecked());
            events.BtnBody[evVFError]->click();
            // This change is made and then discarded by btnClose, so the rule's pop-up setting
            // stays off.
            events.cbxEMPopup[evSuccess]->setChecked(true);
            events.btnClose->click();
        },
        [](TfrmMailSetup& mail) {
            EXPECT_EQ(mail.edtFrom->text(), "drovix@x.org");
            EXPECT_EQ(mail.edtTo->text(), "a@x.org;b@x.org");
            EXPECT_EQ(mail.edtCC->text(), "");
            EXPECT_EQ(mail.edtBCC->text(), "audit@x.org");
            EXPECT_EQ(mail.mmBody->toPlainText(), "Folder C:\\in\\new\nFile %FN");
            mail.btnClose->click();
        });
    form.btnEventManager->click();
    EXPECT_EQ(ReadFile(IniPath()), before);
    EXPECT_FALSE(Rule(form).Events[evSuccess].EMEnablePopupOn);
}

TEST(MailBodyStorageTest, LineBreaksAndBackslashesRoundTrip) {
    // The bodies cover the cases that could collide: an empty body, a CRLF break, a trailing
    // backslash, and the text backslash-n, which must not come back as a line break.
    for (const std::string body : {"", "a\r\nb", "C:\\new\\", "\\\\server\\n", "x\\ny\r\n"}) {
        const std::string stored = EncodeMailBody(body);
        // No stored form may contain CR or LF, so it fits on a single line.
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos) << body;
        EXPECT_EQ(DecodeMailBody(stored), body) << body;
    }
    EXPECT_EQ(DecodeMailBody("one\\ntwo"), "one\r\ntwo");
    EXPECT_EQ(DecodeMailBody("C:\\Temp\\"), "C:\\Temp\\");  // other escapes stay as they are
}

TEST_F(MailDialogsTest, AddressStringWithoutSemicolonShowsEmptyBoxes) {
    TfrmEventManager events;
    TEventManagerValues values;
    // With no ";" the string cannot be split into the From, To, CC and BCC fields.
    values.Events[evSuccess].EMMailAddressesOn = "only@x.org";
    events.SetValues(values);
    events.RunDialog = [](QDialog& dialog) {
        auto& mail = dynamic_cast<TfrmMailSetup&>(dialog);
        for (QLineEdit* box : {mail.edtFrom, mail.edtTo, mail.edtCC, mail.edtBCC})
            EXPECT_EQ(box->text(), "") << box->objectName().toStdString();
        mail.btnClose->click();
    };
    events.BtnBody[evSuccess]->click();
    // Closing the mail dialog keeps the stored string exactly as it was.
    EXPECT_EQ(events.Values().Events[evSuccess].EMMailAddressesOn, "only@x.org");
}

TEST_F(MailDialogsTest, TestMailsGoThroughTheChosenServerWithTheSampleFile) {
    TSmtpTestServer server(Root() / "smtp", TSmtpTestServer::TOptions{});
    ASSERT_NE(server.Port(), 0);
    const TSmtpServer live{"127.0.0.1", server.Port(), "", ""};
    // dead points at a port from FreeLocalPort rather than at the test server, so mail sent
    // through it cannot reach the server's mailbox.
    const TSmtpServer dead{"127.0.0.1", FreeLocalPort(), "", ""};

    TfrmEventManager events;
    events.DisplayName = "Rule A";
    TEventManagerValues values;
    values.Server = live;
    for (TEventSetup& event : values.Events) {
        event.EMMailAddressesOn = "drovix@x.org;ops@x.org;;";
        event.EMSubjectMailOn = "Check %FC";
        event.EMBodyMailOn = "%ID%FN [%FC]";
    }
    events.SetValues(values);
    // The rule does not use the common server here, so the dead common server is ignored and both
    // test mails reach the live one.
    events.CommonServer = dead;
    events.btnTestMail[evVFSuccess]->click();
    events.btnTestMail[evSuccess]->click();
    events.WaitForTestMails();
    auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 2u);
    // Sorting by subject in descending order gives a fixed order whatever the arrival order:
    // "Check Test Checksum" sorts after its prefix "Check ", so it comes first.
    std::sort(mails.begin(), mails.end(),
              [](const auto& a, const auto& b) { return a.Subject > b.Subject; });
    // %FC becomes "Test Checksum" for the VF success event and stays empty for the plain success
    // event, while %ID%FN forms /TestDir/TestFile.pdf in both.
    EXPECT_EQ(mails[0].Subject, "Check Test Checksum");
    EXPECT_NE(mails[0].Body.find("/TestDir/TestFile.pdf [Test Checksum]"), std::string::npos);
    EXPECT_EQ(mails[1].Subject, "Check ");
    EXPECT_NE(mails[1].Body.find("/TestDir/TestFile.pdf []"), std::string::npos);
    EXPECT_TRUE(mails[1].Attachments.empty());
    // Only the To address receives the mail; the sender is not among the recipients.
    EXPECT_EQ(mails[1].Recipients, (std::vector<std::string>{"ops@x.org"}));

    // With "Use common mail server settings" the common server is used instead.
    values.Server = dead;
    // The roles are swapped: the rule's own server is now dead and the common one live, so the
    // third mail arrives only if the common server is used.
    values.EMSmtpUseCommon = true;
    events.SetValues(values);
    events.CommonServer = live;
    events.btnTestMail[evError]->click();
    events.WaitForTestMails();
    EXPECT_EQ(server.Mails().size(), 3u);
}

TEST_F(MailDialogsTest, PopupAndSoundTestsUseTheEventsSettings) {
    TMainForm& form = MakeRule();
    std::vector<std::string> played;
    Answer([&](TfrmEventManager& events) {
        // The recorder takes the place of sound playback, so the test sees which file would play.
        events.PlaySound = [&](const std::string& file) { played.push_back(file); };
        Type(events.FlEdtSound[evVFError], "/sounds/alarm.wav");
        events.btnTestSound[evVFError]->click();
        events.btnTestPopup[evSuccess]->click();
        events.btnTestPopup[evBkpError]->click();
        events.btnClose->click();
    });
    form.btnEventManager->click();
    EXPECT_EQ(played, (std::vector<std::string>{"/sounds/alarm.wav"}));
    // The second test closed the first pop-up.
    const auto windows = form.PopupStack().Windows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->Title(), "Drovix2 Popup Event");
    EXPECT_EQ(windows[0]->Body(), "Popup On Backup Error");
    // The body and the colour belong to the backup-error event, the one tested last.
    EXPECT_EQ(windows[0]->FirstColour(), QColor(241, 12, 29));
    // Nothing was saved.
    EXPECT_EQ(Key("FrameDrovix1Common", "EMSoundOnVFError"), "<none>");
}

TEST_F(MailDialogsTest, MailServerDialogAndTheCommonServer) {
    TfrmMailServerSetup dialog;
    // Passing true for the use-common flag disables the server's own fields; unchecking the box
    // enables them again.
    dialog.SetServer(TSmtpServer{"h", 26, "u", "p"}, true);
    EXPECT_FALSE(dialog.edtSmtpHost->isEnabled());
    EXPECT_FALSE(dialog.edtSmtpPort->isEnabled());
    dialog.cbxSmtpUseCommon->setChecked(false);
    EXPECT_TRUE(dialog.edtSmtpPassword->isEnabled());

    TMainForm& form = MakeRule();
    Answer([](TfrmMailServerSetup& server) {
        EXPECT_EQ(server.windowTitle(), " Mail Server Setup");
        // Opened for the common server itself, the use-common box is off and cannot be switched
        // on.
        EXPECT_FALSE(server.cbxSmtpUseCommon->isEnabled());
        EXPECT_FALSE(server.cbxSmtpUseCommon->isChecked());
        EXPECT_TRUE(server.edtSmtpHost->isEnabled());
        Type(server.edtSmtpHost, "smtp.example.org");
        server.edtSmtpPort->setValue(2525);
        Type(server.edtSmtpUsername, "desk");
        Type(server.edtSmtpPassword, "pw;1");
        server.btnSave->click();
    });
    form.btnCommonMailSrvSetup->click();
    // Saving updates the running context's common server at once, as well as writing the Options
    // keys.
    const TSmtpServer common = form.Host().Context.CommonSmtp();
    EXPECT_EQ(common.Host, "smtp.example.org");
    EXPECT_EQ(common.Port, 2525);
    const auto written = Written();
    EXPECT_EQ(written->ReadString("Options", "SmtpHost", ""), "smtp.example.org");
    EXPECT_EQ(written->ReadInteger("Options", "SmtpPort", 0), 2525);
    EXPECT_EQ(written->ReadString("Options", "SmtpUsername", ""), "desk");
    EXPECT_EQ(written->ReadString("Options", "SmtpPassword", ""), "pw;1");
    // The checks require the four keys to appear in the Options section in the order host, port,
    // username, password.
    const auto keys = written->ReadSection("Options");
    const auto at = [&keys](const char* key) { return std::find(keys.begin(), keys.end(), key); };
    EXPECT_LT(at("SmtpHost"), at("SmtpPort"));
    EXPECT_LT(at("SmtpPort"), at("SmtpUsername"));
    EXPECT_LT(at("SmtpUsername"), at("SmtpPassword"));

    // Closed: nothing changes.
    Answer([](TfrmMailServerSetup& server) {
        Type(server.edtSmtpHost, "other");
        server.btnClose->click();
    });
    form.btnCommonMailSrvSetup->click();
    EXPECT_EQ(form.Host().Context.CommonSmtp().Host, "smtp.example.org");
}

TEST_F(MailDialogsTest, MailOutputsAreAddedCompleteOnceAndEditedInPlace) {
    // The destination list is stored as entries, each followed by ";", and here starts with one
    // folder.
    Set("FrameDrovix1Output", "WriteDirList", "/out;");
    TMainForm& form = MakeRule();
    // Builds a handler that fills one mail output and presses Add; the picker below supplies %FN,
    // so the body becomes "Body %FN".
    const auto fill = [](const char* host, const char* to) {
        return [host, to](TfrmDrovixAddMail& mail) {
            EXPECT_EQ(mail.windowTitle(), " Mail Output");
            EXPECT_EQ(mail.edtPort->value(), 25);
            EXPECT_FALSE(mail.cbxAttachment->isChecked());
            Type(mail.edtHost, host);
            Type(mail.edtFrom, "drovix@x.org");
            Type(mail.edtTo, to);
            Type(mail.edtSubject, "New | file");
            Type(mail.edtBody, "Body ");
            mail.btnBodyParam->click();
            mail.btnAdd->click();
        };
    };
    const auto pickFirst = [](TfrmCommandPar& picker) { picker.btnSave->click(); };

    // No recipient: nothing added, nothing written.
    Answer(fill("mail.x.org", ""), pickFirst);
    form.btnAddOutputMail->click();
    EXPECT_EQ(ListShown(form), (std::vector<std::string>{"/out"}));

    Answer(fill("mail.x.org", "a@x.org; b@x.org"), pickFirst);
    form.btnAddOutputMail->click();
    // The fields in order are host, username, password, port, from, to, cc, bcc, subject, body,
    // attachment flag and maximum attachment; the "|" typed in the subject became a space, giving
    // three spaces, and the "; " in To became ", " because ";" separates list entries.
    const std::string entry = "[SMTP]mail.x.org|||25|drovix@x.org|a@x.org, b@x.org|||New   file|Body %FN|0|0";
    EXPECT_EQ(ListShown(form), (std::vector<std::string>{"/out", entry}));
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), "/out;" + entry + ";");
    EXPECT_EQ(Rule(form).Destinations.back(), entry);

    // The same again with the host in capitals: the message, no second entry.
    Answer(fill("MAIL.X.ORG", "a@x.org; b@x.org"), pickFirst);
    // The duplicate check ignores the case of the host, so this entry matches the one already
    // listed.
    form.btnAddOutputMail->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].second, "Mail Output already in Listbox..");
    EXPECT_EQ(ListShown(form).size(), 2u);

    // A password the entry could not carry is refused while the dialog stays open.
    Answer([](TfrmDrovixAddMail& mail) {
        // A ";" inside the password would split the entry in the stored list.
        Type(mail.edtPassword, "a;b");
        mail.btnAdd->click();
        EXPECT_FALSE(mail.Saved());
        mail.btnClose->click();
    });
    form.btnAddOutputMail->click();
    EXPECT_EQ(messages_.size(), 2u);

    // Editing: unreadable fields show their defaults; the rebuilt entry replaces in place.
    Set("FrameDrovix1Output", "WriteDirList", "");
    // Emptying the key first shows that the edit writes the whole list again; row 1 is the mail
    // entry, which the double-click opens in the mail dialog.
    form.lbxOutputDestination->setCurrentRow(1);
    Answer([](TfrmDrovixAddMail& mail) {
        EXPECT_EQ(mail.edtHost->text(), "mail.x.org");
        EXPECT_EQ(mail.edtTo->text(), "a@x.org, b@x.org");
        Type(mail.edtCc, "c@x.org");
        mail.btnAdd->click();
    });
    form.lbxOutputDestinationDblClick();
    // The CC lands in the seventh field, between To and the empty BCC.
    const std::string edited = "[SMTP]mail.x.org|||25|drovix@x.org|a@x.org, b@x.org|c@x.org||New   file|Body %FN|0|0";
    EXPECT_EQ(ListShown(form), (std::vector<std::string>{"/out", edited}));
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), "/out;" + edited + ";");

    // An edit made incomplete leaves the entry as it was, and the list is written all the same.
    Set("FrameDrovix1Output", "WriteDirList", "");
    Answer([](TfrmDrovixAddMail& mail) {
        Type(mail.edtFrom, "");
        mail.btnAdd->click();
    });
    form.lbxOutputDestinationDblClick();
    // The key holds the list as it was, written again after it had been emptied.
    EXPECT_EQ(Key("FrameDrovix1Output", "WriteDirList"), "/out;" + edited + ";");

    TfrmDrovixAddMail defaults;
    // Port "abc" falls back to 25 and maximum "many" falls back to 0, while "maybe" leaves the
    // attachment box checked; the password still comes from the third field.
    defaults.SetEntry("[SMTP]h|u|p|abc|f|t|||s|b|maybe|many");
    EXPECT_EQ(defaults.edtPort->value(), 25);
    EXPECT_TRUE(defaults.cbxAttachment->isChecked());
    EXPECT_EQ(defaults.edtMaxAttachment->value(), 0);
    EXPECT_EQ(defaults.edtPassword->text(), "p");
}

}  // namespace
