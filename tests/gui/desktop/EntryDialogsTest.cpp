// The input and destination dialogs: FTP entry texts, the folder dialog's check and result,
// the FTP dialog's checks and its live connection test, and the placeholder pickers.
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

#include "DesktopTestSupport.h"
#include "dialogs/FtpEntry.h"
#include "dialogs/UnitCommandPar.h"
#include "dialogs/UnitDrovixAdd.h"
#include "dialogs/UnitDrovixAddFtp.h"
#include "dialogs/UnitLogSetup.h"
#include "support/FtpServers.h"

namespace {

TEST(FtpEntryTest, BuiltFromTheBoxes) {
    struct TCase {
        TFtpEntryFields Typed;
        std::string Entry;
    };
    const TCase cases[] = {
        {{" ftp.example.org\\ ", "21", "in\\sub\\", "scan", "pw"},
         "[FTP]scan:pw@ftp.example.org:21/in/sub"},
        {{"host//", "2121", "", "u", ""}, "[FTP]u:@host:2121/"},
        {{"host", "21", "/a/", "u", "p@ss:w@rd"}, "[FTP]u:p@ss:w@rd@host:21/a"},
    };
    // The typed fields pass through NormalizeFtpHost, NormalizeFtpDirectory and TrimText before
    // BuildFtpEntry, so each expectation covers cleaning and formatting together.
    for (const TCase& c : cases) {
        TFtpEntryFields fields;
        fields.Host = NormalizeFtpHost(c.Typed.Host);
        fields.Port = c.Typed.Port;
        fields.Directory = NormalizeFtpDirectory(c.Typed.Directory);
        fields.User = TrimText(c.Typed.User);
        fields.Password = TrimText(c.Typed.Password);
        EXPECT_EQ(BuildFtpEntry(fields), c.Entry) << c.Entry;
    }
}

// The first case can only give user "u", password "p@ss:w@rd" and host "h" if the user ends at the
// first colon and the host starts after the last "@". No port falls back to "21", and so does the
// text "port". A lone "/" reads as an empty directory.
TEST(FtpEntryTest, ReadBackKeepsPasswordsWithAtAndColon) {
    struct TCase {
        std::string Entry, User, Password, Host, Port, Directory;
    };
    const TCase cases[] = {
        {"[FTP]u:p@ss:w@rd@h:2121/in/sub", "u", "p@ss:w@rd", "h", "2121", "in/sub"},
        {"[FTP]u:p@h/", "u", "p", "h", "21", ""},
        {"[FTP]u:p@h:port/d", "u", "p", "h", "21", "d"},
    };
    for (const TCase& c : cases) {
        const TFtpEntryFields fields = ReadFtpEntry(c.Entry);
        EXPECT_EQ(fields.User, c.User) << c.Entry;
        EXPECT_EQ(fields.Password, c.Password) << c.Entry;
        EXPECT_EQ(fields.Host, c.Host) << c.Entry;
        EXPECT_EQ(fields.Port, c.Port) << c.Entry;
        EXPECT_EQ(fields.Directory, c.Directory) << c.Entry;
    }
}

// A plain sandbox fixture: these dialogs are built on their own, without the main window that
// TDesktopTest provides.
class EntryDialogsTest : public TSandboxTest {};

// The folder check runs after typing rather than at once, so the colour is polled while events are
// pumped. Green (0,128,0) marks an existing folder and red a missing one.
TEST_F(EntryDialogsTest, FolderDialogChecksAfterTypingAndCleansTheResult) {
    TfrmDrovixAdd dialog(QString(), false);
    dialog.edtDirectory->setText(QString::fromStdString(Root().string()));
    EXPECT_TRUE(PumpUntil(
        [&] { return dialog.edtDirectory->palette().color(QPalette::Text) == QColor(0, 128, 0); }));
    dialog.edtDirectory->setText(QString::fromStdString((Root() / "missing").string()));
    EXPECT_TRUE(PumpUntil(
        [&] { return dialog.edtDirectory->palette().color(QPalette::Text) == QColor(Qt::red); }));

    // On Add, the surrounding spaces and the trailing backslashes are removed, which leaves
    // "/data/in" as the result.
    dialog.edtDirectory->setText(QStringLiteral("  /data/in\\\\ "));
    dialog.btnAdd->click();
    EXPECT_TRUE(dialog.Saved());
    EXPECT_EQ(dialog.Folder(), "/data/in");

    // A dropped file or folder: the first path goes into the box.
    QMimeData dropped;
    // Two URLs are dropped, and only the first one is expected in the box.
    dropped.setUrls({QUrl::fromLocalFile("/srv/first"), QUrl::fromLocalFile("/srv/second")});
    // The enter event's acceptance is checked on its own, because a real drag delivers the drop
    // only after the enter event is accepted.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &drop);
    EXPECT_EQ(dialog.edtDirectory->text(), "/srv/first");

    // The second constructor argument decides whether an empty folder may be saved: false refuses
    // it and true accepts it.
    TfrmDrovixAdd empty(QString(), false);
    empty.btnAdd->click();
    EXPECT_FALSE(empty.Saved());
    TfrmDrovixAdd emptyAllowed(QString(), true);
    emptyAllowed.btnAdd->click();
    EXPECT_TRUE(emptyAllowed.Saved());
}

// A relative folder is the program folder's, as the rules take it, not the working
// directory's; so is a relative log name the browse button starts at.
TEST_F(EntryDialogsTest, RelativePathsAreTakenInTheProgramFolder) {
    fs::create_directories(ProgramFolder() / "scans");
    // CheckFolderNow checks the folder straight away, so unlike the typed-text test no events need
    // pumping before the colour is read.
    const auto colour = [](TfrmDrovixAdd& dialog) {
        dialog.CheckFolderNow();
        return dialog.edtDirectory->palette().color(QPalette::Text);
    };
    TfrmDrovixAdd dialog(QStringLiteral("scans"), false);
    // BaseFolder is set after construction, so "scans" resolves to the folder made in the program
    // folder above and shows green.
    dialog.BaseFolder = QString::fromStdString(ProgramFolderText());
    EXPECT_EQ(colour(dialog), QColor(0, 128, 0));
    dialog.edtDirectory->setText("missing");
    EXPECT_EQ(colour(dialog), QColor(Qt::red));

    // The third argument is the program folder that the relative log name "logs/rule.log" is
    // joined to when browsing starts.
    TfrmLogSetup setup(1, QStringLiteral("logs/rule.log"),
                       QString::fromStdString(ProgramFolderText()));
    QString offered;
    // This replaces the file chooser: it records the start path it is offered and returns an empty
    // choice.
    setup.BrowseFile = [&offered](const QString& start) {
        offered = start;
        return QString();
    };
    setup.btnLogName->click();
    EXPECT_EQ(offered.toStdString(), ProgramFolderText() + "logs/rule.log");
    // An absolute name is offered exactly as typed, without the program folder in front of it.
    setup.edtLogName->setText("/var/log/x.log");
    setup.btnLogName->click();
    EXPECT_EQ(offered, "/var/log/x.log");
}

// The checks are met one click at a time. First the host, then the user name, then a user name
// containing a colon. A colon there would clash with the user:password separator that the reader
// splits at first.
TEST_F(EntryDialogsTest, FtpDialogRefusesMissingHostUserAndColonInUser) {
    std::vector<std::string> messages;
    TfrmDrovixAddFtp dialog;
    dialog.Message = [&](const QString& text) { messages.push_back(text.toStdString()); };
    dialog.btnFtpAdd->click();
    EXPECT_EQ(messages.back(), "Check Ftp Host");
    dialog.edtFtpHost->setText("files.example.org");
    dialog.btnFtpAdd->click();
    EXPECT_EQ(messages.back(), "Check Ftp UserName");
    dialog.edtFtpUsername->setText("dom:user");
    dialog.btnFtpAdd->click();
    EXPECT_NE(messages.back().find("cannot contain \":\""), std::string::npos);
    EXPECT_FALSE(dialog.Saved());

    dialog.edtFtpUsername->setText("user");
    dialog.btnFtpAdd->click();
    EXPECT_TRUE(dialog.Saved());
    // An empty password and directory with the default port 21 give "user:@" and a bare "/".
    EXPECT_EQ(dialog.Entry(), "[FTP]user:@files.example.org:21/");
}

// SetEntry puts the dialog into update mode, shown by the button text with its leading space.
// Saving an unchanged entry rebuilds it character for character, including the "@" and ":" in the
// password.
TEST_F(EntryDialogsTest, FtpDialogUpdatesAnEntryWholeAndKeepsItsPassword) {
    TfrmDrovixAddFtp dialog;
    const std::string entry = "[FTP]scan:p@ss:w@rd@files.example.org:2121/in/sub";
    dialog.SetEntry(entry);
    EXPECT_EQ(dialog.btnFtpAdd->text(), " Upd. Ftp");
    EXPECT_EQ(dialog.edtFtpPassword->text(), "p@ss:w@rd");
    dialog.btnFtpAdd->click();
    EXPECT_EQ(dialog.Entry(), entry);
}

TEST_F(EntryDialogsTest, FtpDialogConnectsToARealServer) {
    std::string error;
    // Starts a local ProFTPD-backed test server. If it fails to start, its error text is reported
    // and the test stops. The "Drop" folder is made in the server root for the directory check.
    auto server = TFtpTestServer::Start(TFtpServerKind::ProFtpd, Root() / "server", error);
    ASSERT_TRUE(server) << error;
    fs::create_directories(server->Root() / "Drop");

    TfrmDrovixAddFtp dialog;
    // Passive mode and a 5 s connect time-out are set. Each connect then pumps events for up to 20
    // s until the try is over.
    dialog.SetPassive(true);
    dialog.SetConnectTimeout(5000);
    dialog.edtFtpHost->setText("127.0.0.1");
    dialog.edtFtpPort->setValue(server->Port());
    dialog.edtFtpUsername->setText(QString::fromStdString(server->User()));
    dialog.edtFtpPassword->setText("wrong");
    // The click starts a try that does not block, so the lambda keeps the GUI loop turning until
    // Probing() turns false.
    const auto connect = [&dialog] {
        dialog.btnFtpConnect->click();
        EXPECT_TRUE(PumpUntil([&dialog] { return !dialog.Probing(); }, std::chrono::seconds(20)));
    };
    // The first try uses a wrong password. It must end with an "Err: " status, leave the dialog
    // not connected, and keep the host box editable but red.
    connect();
    EXPECT_TRUE(dialog.StatusText().startsWith("Err: ")) << dialog.StatusText().toStdString();
    EXPECT_FALSE(dialog.Connected());
    EXPECT_FALSE(dialog.edtFtpHost->isReadOnly());
    EXPECT_EQ(dialog.edtFtpHost->palette().color(QPalette::Text), QColor(Qt::red));

    dialog.edtFtpPassword->setText(QString::fromStdString(server->Password()));
    // The directory is typed as "Drop\\" and should appear as "/Drop" once the dialog is
    // connected.
    dialog.edtFtpDirectory->setText("Drop\\");
    connect();
    ASSERT_TRUE(dialog.Connected()) << dialog.StatusText().toStdString() << server->LogTail();
    EXPECT_EQ(dialog.btnFtpConnect->text(), "Disconnect Ftp");
    // While connected, the connection boxes are read-only and passive mode cannot be switched.
    EXPECT_TRUE(dialog.edtFtpHost->isReadOnly());
    EXPECT_FALSE(dialog.cbxFtpPassive->isEnabled());
    EXPECT_EQ(dialog.edtFtpDirectory->text(), "/Drop");
    // All four capability boxes are expected to be checked against this server.
    EXPECT_TRUE(dialog.cbxResumeSupported->isChecked());
    EXPECT_TRUE(dialog.cbxSha1Supported->isChecked());
    EXPECT_TRUE(dialog.cbxMd5Supported->isChecked());
    EXPECT_TRUE(dialog.cbxCrcSupported->isChecked());
    EXPECT_EQ(dialog.StatusText().toStdString(), "Current Directory: /Drop");
    EXPECT_EQ(dialog.edtFtpDirectory->palette().color(QPalette::Text), QColor(0, 128, 0));

    // Disconnecting takes effect at once, with no pumping: the state, the status text, the
    // capability boxes and the locks are all reset.
    dialog.btnFtpConnect->click();
    EXPECT_FALSE(dialog.Connected());
    EXPECT_EQ(dialog.StatusText(), "Disconnected");
    EXPECT_FALSE(dialog.cbxResumeSupported->isChecked());
    EXPECT_FALSE(dialog.edtFtpHost->isReadOnly());
    EXPECT_TRUE(dialog.cbxFtpPassive->isEnabled());

    // A folder the server does not have: the error shows, the directory box turns red.
    dialog.edtFtpDirectory->setText("missing");
    // The login succeeds, so Connected stays true. Only the change into the folder fails, which
    // shows in the status and the red directory box.
    connect();
    ASSERT_TRUE(dialog.Connected());
    EXPECT_TRUE(dialog.StatusText().startsWith("Err: ")) << dialog.StatusText().toStdString();
    EXPECT_EQ(dialog.edtFtpDirectory->palette().color(QPalette::Text), QColor(Qt::red));
}

// A server that takes the connection and never answers: the try runs off the window's thread,
// "Cancel" ends the wait at once and the boxes can be changed again.
TEST_F(EntryDialogsTest, FtpDialogTriesOffTheWindowThreadAndCancels) {
    // A loopback listener on a port the kernel picks, because the zeroed address has port 0. The
    // kernel completes TCP handshakes up to the backlog without accept(), so the client connects
    // but never gets a greeting.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // never accepted, never answered
    socklen_t length = sizeof address;
    // Reads back the port the kernel chose, so the dialog can be pointed at it.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    {
        TfrmDrovixAddFtp dialog;
        // A 30 s time-out, far longer than the test waits, so only Cancel can end this try.
        dialog.SetConnectTimeout(30000);
        dialog.edtFtpHost->setText("127.0.0.1");
        dialog.edtFtpPort->setValue(ntohs(address.sin_port));
        dialog.edtFtpUsername->setText("user");
        // The click returns while the try is still outstanding. The busy state shows in the
        // status, in the visible Cancel button and in the locked boxes.
        dialog.btnFtpConnect->click();  // returns while the server is silent
        EXPECT_TRUE(dialog.Probing());
        EXPECT_TRUE(dialog.StatusText().startsWith("Connecting to 127.0.0.1"));
        EXPECT_FALSE(dialog.btnFtpCancel->isHidden());
        EXPECT_FALSE(dialog.btnFtpConnect->isEnabled());
        EXPECT_TRUE(dialog.edtFtpHost->isReadOnly());
        // The window's loop goes on meanwhile.
        bool ticked = false;
        // A single-shot timer firing proves that events are still being processed while the try is
        // outstanding.
        QTimer::singleShot(10, [&ticked] { ticked = true; });
        EXPECT_TRUE(PumpUntil([&ticked] { return ticked; }, std::chrono::seconds(5)));
        EXPECT_TRUE(dialog.Probing());

        // Cancel ends the try at once, so the checks that follow need no pumping.
        dialog.btnFtpCancel->click();
        EXPECT_FALSE(dialog.Probing());
        EXPECT_FALSE(dialog.Connected());
        EXPECT_EQ(dialog.StatusText(), "Cancelled");
        EXPECT_TRUE(dialog.btnFtpCancel->isHidden());
        EXPECT_TRUE(dialog.btnFtpConnect->isEnabled());
        EXPECT_FALSE(dialog.edtFtpHost->isReadOnly());

        // Tried again and closed while waiting: nothing reaches the closed dialog.
        dialog.btnFtpConnect->click();
        // The dialog is destroyed at the closing brace while this second try is still running.
        EXPECT_TRUE(dialog.Probing());
    }
    ::close(listener);  // the abandoned try ends with an error on its own thread
    // Delivers any events posted after the listener closed, so a late result from the abandoned
    // try is handled within this test.
    QCoreApplication::processEvents();
}

// Each parameter is "token;description". The grid shows the description in column 1, and before
// any click Choice() is the first row's token.
TEST_F(EntryDialogsTest, ParameterPickerStartsOnTheFirstRowAndSavesOnDoubleClick) {
    const std::vector<std::string> params{"%FN;File Name", "%SD;Scan Date"};
    TfrmCommandPar picker(params, QStringLiteral(" Application Parameters"));
    EXPECT_EQ(picker.windowTitle(), " Application Parameters");
    EXPECT_EQ(picker.grdParams->item(1, 1)->text(), "Scan Date");
    EXPECT_EQ(picker.Choice(), "%FN");
    // Emitting the grid's signal runs the same slot a double-click would. Row 1 picks "%SD" and
    // saves.
    emit picker.grdParams->cellDoubleClicked(1, 0);
    EXPECT_TRUE(picker.Saved());
    EXPECT_EQ(picker.Choice(), "%SD");

    // Built without a title argument. Closing without choosing leaves Saved() false.
    TfrmCommandPar closed(params);
    closed.btnClose->click();
    EXPECT_FALSE(closed.Saved());
}

}  // namespace
