// Language files: the applier on a small form, the shipped files against the forms they name,
// German against English, and the language list of the main window.
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "DesktopTestSupport.h"
#include "desktop/AboutBox.h"
#include "desktop/RadioGroup.h"
#include "dialogs/LanguageFile.h"
#include "dialogs/UnitCommandPar.h"
#include "dialogs/UnitDateFilter.h"
#include "dialogs/UnitDirFilter.h"
#include "dialogs/UnitDisableThread.h"
#include "dialogs/UnitDrovixAdd.h"
#include "dialogs/UnitDrovixAddFtp.h"
#include "dialogs/UnitDrovixAddMail.h"
#include "dialogs/UnitEventManager.h"
#include "dialogs/UnitExportToRegistry.h"
#include "dialogs/UnitFileFilter.h"
#include "dialogs/UnitFileMem.h"
#include "dialogs/UnitFileMemCfg.h"
#include "dialogs/UnitFileRename.h"
#include "dialogs/UnitInfo.h"
#include "dialogs/UnitLogSetup.h"
#include "dialogs/UnitMailServerSetup.h"
#include "dialogs/UnitMailSetup.h"
#include "dialogs/UnitOutputDirSetup.h"
#include "dialogs/UnitShedule.h"
#include "dialogs/UnitSizeFilter.h"
#include "toolkit/Rename.h"
#include "toolkit/Templates.h"

namespace {

// The fragments live in the source tree's language folders, and the joined files live in the build
// folder.
const fs::path kLanguages = fs::path(DROVIX2_SOURCE_DIR) / "languages";
const fs::path kBuild = DROVIX2_BINARY_DIR;

// Converts a path to a QString through its narrow string form.
QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

void WriteText(const fs::path& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when the function returns.
    std::ofstream(path) << text;
}

// --- The applier on a form of every kind of control ---

class TSampleForm : public QWidget {
  public:
    TSampleForm() {
        // The language file's form "frmSample" applies to this widget, and a control entry named
        // "frmSample_2" sets its window title.
        setObjectName(QStringLiteral("frmSample_2"));
        setWindowTitle(QStringLiteral("Sample"));
        auto* layout = new QVBoxLayout(this);
        button = Add<QPushButton>(layout, "btnGo");
        button->setText(QStringLiteral("Go"));
        edit = Add<QLineEdit>(layout, "edtName");
        edit->setText(QStringLiteral("typed value"));
        combo = Add<QComboBox>(layout, "cmbxMode");
        combo->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        // The selections are placed away from 0 so the tests can see that translating the items
        // keeps them.
        combo->setCurrentIndex(2);
        radios = new TRadioGroup(QStringLiteral("Side"), {"Left", "Right"});
        radios->setObjectName(QStringLiteral("rgpSide"));
        radios->SetItemIndex(1);
        layout->addWidget(radios);
        // QFormLayout creates the "Port" label without an object name, yet the test expects the
        // file's lblPort caption on it.
        auto* form = new QFormLayout;
        port = new QLineEdit;
        port->setObjectName(QStringLiteral("edtPort"));
        form->addRow(QStringLiteral("Port"), port);
        layout->addLayout(form);
        tabs = new QTabWidget;
        // The tab's page sits inside a scroll area, so the tab is not directly the named page.
        auto* scroll = new QScrollArea;
        page = new QWidget;
        page->setObjectName(QStringLiteral("tbshtFirst"));
        scroll->setWidget(page);
        tabs->addTab(scroll, QStringLiteral("First"));
        layout->addWidget(tabs);
        // The menu has Title, a separator, Entry and Named. The file's two items land on Title and
        // Entry, skipping the separator.
        menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("pmnLegend"));
        menu->addAction(QStringLiteral("Title"));
        menu->addSeparator();
        menu->addAction(QStringLiteral("Entry"));
        action = menu->addAction(QStringLiteral("Named"));
        action->setObjectName(QStringLiteral("Named1"));
    }

    template <class TWidget>
    TWidget* Add(QVBoxLayout* layout, const char* name) {
        // Each widget is added to the layout, which parents it to the form, so the raw pointer
        // fields are owned by Qt.
        auto* widget = new TWidget;
        widget->setObjectName(QString::fromLatin1(name));
        layout->addWidget(widget);
        return widget;
    }

    QPushButton* button;
    QLineEdit* edit;
    QComboBox* combo;
    TRadioGroup* radios;
    QLineEdit* port;
    QTabWidget* tabs;
    QWidget* page;
    QMenu* menu;
    QAction* action;
};

class LanguageFileTest : public TSandboxTest {
  protected:
    QString Write(const std::string& body) {
        // Every call writes the same Sample.xml, wrapped in the XML declaration and a language
        // root, and overwrites the previous one.
        const fs::path path = Root() / "Sample.xml";
        WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language name=\"X\">\n" +
                            body + "</language>\n");
        return Q(path);
    }
};

TEST_F(LanguageFileTest, SetsTheTextsItNamesAndNothingElse) {
    TSampleForm form;
    // The entry for frmOther must not touch btnGo, and btnGone names no control on the form.
    const QString file = Write(R"(
  <form name="frmOther"><control name="btnGo" caption="Wrong form"/></form>
  <form name="frmSample">
    <control name="frmSample_2" caption="Beispiel"/>
    <control name="btnGo" caption="&amp;Los" hint="Startet es"/>
    <control name="edtName" caption="not a value" hint="Ihr Name"/>
    <control name="cmbxMode"><item>Eins</item><item>Zwei</item><item>Drei</item></control>
    <control name="rgpSide" caption="Seite"><item>Links</item><item>Rechts</item></control>
    <control name="lblPort" caption="Anschluss"/>
    <control name="tbshtFirst" caption="Erste"/>
    <control name="pmnLegend"><item>Titel</item><item>Eintrag</item></control>
    <control name="Named1" caption="Benannt"/>
    <control name="btnGone" caption="ignored"/>
  </form>
  <texts><text key="Yes">Ja</text></texts>
)");
    ASSERT_TRUE(ApplyLanguageFile(form, file));

    EXPECT_EQ(form.windowTitle(), "Beispiel");
    EXPECT_EQ(form.button->text(), "&Los");
    EXPECT_EQ(form.button->toolTip(), "Startet es");
    // A box's caption would be its value: values stay.
    EXPECT_EQ(form.edit->text(), "typed value");
    EXPECT_EQ(form.edit->toolTip(), "Ihr Name");
    EXPECT_EQ(form.combo->itemText(0), "Eins");
    EXPECT_EQ(form.combo->currentIndex(), 2);
    EXPECT_EQ(form.radios->title(), "Seite");
    EXPECT_EQ(form.radios->findChildren<QRadioButton*>()[1]->text(), "Rechts");
    EXPECT_EQ(form.radios->ItemIndex(), 1);
    // The port's parent layout is the vertical one, and its item 4 (after button, edit, combo and
    // radios) is the form layout that owns the label.
    auto* portLabel = qobject_cast<QLabel*>(
        static_cast<QFormLayout*>(form.port->parentWidget()->layout()->itemAt(4)->layout())
            ->labelForField(form.port));
    ASSERT_NE(portLabel, nullptr);
    EXPECT_EQ(portLabel->text(), "Anschluss");
    EXPECT_EQ(form.tabs->tabText(0), "Erste");
    const QList<QAction*> entries = form.menu->actions();
    EXPECT_EQ(entries[0]->text(), "Titel");
    EXPECT_EQ(entries[2]->text(), "Eintrag");
    EXPECT_EQ(form.action->text(), "Benannt");

    // Only btnGone is reported. The label reached through lblPort counts as present, and the
    // entries of frmOther are not counted.
    EXPECT_EQ(MissingLanguageControls(form, file), QStringList{QStringLiteral("btnGone")});
    QHash<QString, QString> texts;
    ASSERT_TRUE(ReadLanguageTexts(file, texts));
    EXPECT_EQ(texts.value(QStringLiteral("Yes")), "Ja");
}

TEST_F(LanguageFileTest, FormCaptionSetsTheTitleAndTextsKeepTheirSpaces) {
    TSampleForm form;
    // The form element's own caption sets the title, and no text is trimmed anywhere.
    ASSERT_TRUE(ApplyLanguageFile(
        form, Write("<form name=\"frmSample\" caption=\" Beispiel \">"
                    "<control name=\"btnGo\" caption=\" Los \"/>"
                    "<control name=\"cmbxMode\"><item> A </item><item>B </item><item>C</item>"
                    "</control></form>")));
    EXPECT_EQ(form.windowTitle(), " Beispiel ");
    EXPECT_EQ(form.button->text(), " Los ");
    EXPECT_EQ(form.combo->itemText(0), " A ");
    EXPECT_EQ(form.combo->itemText(1), "B ");
}

TEST_F(LanguageFileTest, MissingOrDamagedFileChangesNothing) {
    TSampleForm form;
    // A missing file returns false.
    EXPECT_FALSE(ApplyLanguageFile(form, Q(Root() / "Nowhere.xml")));
    // Damaged after a good element: nothing of it is applied.
    const QString damaged =
        Write("<form name=\"frmSample\"><control name=\"btnGo\" caption=\"Los\"/></form><texts>");
    // The damaged file returns false and leaves "Go", even though its form element was complete
    // before the damage.
    EXPECT_FALSE(ApplyLanguageFile(form, damaged));
    EXPECT_EQ(form.button->text(), "Go");
    // The hash is prefilled, and the failed read leaves the old entry in place.
    QHash<QString, QString> texts{{QStringLiteral("Yes"), QStringLiteral("Yes")}};
    EXPECT_FALSE(ReadLanguageTexts(damaged, texts));
    EXPECT_EQ(texts.value(QStringLiteral("Yes")), "Yes");
}

TEST_F(LanguageFileTest, ItemListOfAnotherLengthReplacesTheList) {
    TSampleForm form;
    ASSERT_TRUE(ApplyLanguageFile(
        form, Write("<form name=\"frmSample\"><control name=\"cmbxMode\"><item>A</item>"
                    "<item>B</item></control></form>")));
    EXPECT_EQ(form.combo->count(), 2);
    EXPECT_EQ(form.combo->itemText(1), "B");
}

// --- The shipped language files ---

struct TControlEntry {
    std::set<std::string> Attributes;  // caption, hint
    int Items = -1;                    // -1: no item list
};
struct TFragment {
    std::map<std::string, std::map<std::string, TControlEntry>> Forms;  // form → control → entry
    // The keys of the texts section.
    std::set<std::string> Keys;
    std::set<std::string> CaptionedForms;  // forms whose <form> element has a caption
};

// Reads one language folder's fragments, failing the test on a damaged one.
std::map<std::string, TFragment> ReadFragments(const fs::path& folder) {
    std::map<std::string, TFragment> fragments;
    // Only .xml files directly in the folder are read. They are keyed by file name, so the English
    // and Deutsch fragments pair up by name.
    for (const auto& fileEntry : fs::directory_iterator(folder)) {
        if (fileEntry.path().extension() != ".xml")
            continue;
        QFile file(Q(fileEntry.path()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileEntry.path();
        QXmlStreamReader xml(&file);
        TFragment& fragment = fragments[fileEntry.path().filename().string()];
        // These hold the latest form and control, and later item elements are counted against
        // them.
        std::string form;
        std::string control;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto attribute = [&xml](const char* name) {
                return xml.attributes().value(QString::fromLatin1(name)).toString().toStdString();
            };
            if (xml.name() == QLatin1String("form")) {
                form = attribute("name");
                // Creates the form's entry, so a form without controls is still listed.
                fragment.Forms[form];
                if (xml.attributes().hasAttribute(QStringLiteral("caption")))
                    fragment.CaptionedForms.insert(form);
            } else if (xml.name() == QLatin1String("control")) {
                control = attribute("name");
                TControlEntry& entry = fragment.Forms[form][control];
                for (const char* name : {"caption", "hint"})
                    if (xml.attributes().hasAttribute(QString::fromLatin1(name)))
                        entry.Attributes.insert(name);
            } else if (xml.name() == QLatin1String("item")) {
                TControlEntry& entry = fragment.Forms[form][control];
                // Items starts at -1, so the first item makes it 1, and three items give 3.
                entry.Items = std::max(entry.Items, 0) + 1;
            } else if (xml.name() == QLatin1String("text")) {
                fragment.Keys.insert(attribute("key"));
            }
        }
        // A parse error fails the test and names the file and the reader's message.
        EXPECT_FALSE(xml.hasError()) << fileEntry.path() << ": " << xml.errorString().toStdString();
    }
    return fragments;
}

using LanguageFilesTest = TDesktopTest;

// What a form builder may use; the main window comes from the test's fixture.
struct TBuildContext {
    // MakeMain builds the main window through the fixture, Keep owns a built dialog, and Worker
    // feeds the disable-thread dialog.
    std::function<TMainForm&()> MakeMain;
    std::unique_ptr<QWidget> Keep;
    TScriptedWorker Worker;
};

template <class TDialog, class... TArguments>
QWidget* Keep(TBuildContext& context, TArguments&&... arguments) {
    // The dialog is built with the forwarded arguments, and it replaces and frees any dialog the
    // context held before.
    context.Keep = std::make_unique<TDialog>(std::forward<TArguments>(arguments)...);
    return context.Keep.get();
}

// How each form that a language file names is built. A new dialog's fragment needs a row here.
struct TFormBuilder {
    // The form name as written in the language files.
    const char* Form;
    std::function<QWidget*(TBuildContext& context)> Build;
};

const std::vector<TFormBuilder>& FormBuilders() {
    // The table is built once. Each row constructs its form with the fewest arguments its
    // constructor takes.
    static const std::vector<TFormBuilder> builders{
        {"MainForm", [](TBuildContext& c) -> QWidget* { return &c.MakeMain(); }},
        {"frmAbout",
         [](TBuildContext& c) {
             return Keep<TAboutBox>(c, QStringLiteral("Drovix2"), QStringLiteral("2.0.0.0"));
         }},
        {"frmCommandPar",
         [](TBuildContext& c) {
             return Keep<TfrmCommandPar>(c, CommandParams(), QStringLiteral(" Command Parameters"));
         }},
        {"frmOutputDirSetup",
         [](TBuildContext& c) {
             return Keep<TfrmOutputDirSetup>(c, DestinationSubDirParams(), QString());
         }},
        {"frmDisableThread",
         [](TBuildContext& c) { return Keep<TfrmDisableThread>(c, c.Worker, nullptr, 10); }},
        {"frmDrovixAdd", [](TBuildContext& c) { return Keep<TfrmDrovixAdd>(c, QDir::tempPath()); }},
        {"frmDrovixAddFtp", [](TBuildContext& c) { return Keep<TfrmDrovixAddFtp>(c); }},
        {"frmExportToRegistry",
         [](TBuildContext& c) { return Keep<TfrmExportToRegistry>(c, TExportSetup{}); }},
        {"frmFileFilter", [](TBuildContext& c) { return Keep<TfrmFileFilter>(c); }},
        {"frmDirFilter", [](TBuildContext& c) { return Keep<TfrmDirFilter>(c); }},
        {"frmDateFilter", [](TBuildContext& c) { return Keep<TfrmDateFilter>(c); }},
        {"frmFilesizeFilter", [](TBuildContext& c) { return Keep<TfrmFilesizeFilter>(c); }},
        {"frmShedule", [](TBuildContext& c) { return Keep<TfrmShedule>(c); }},
        {"frmEventManager", [](TBuildContext& c) { return Keep<TfrmEventManager>(c); }},
        {"frmMailSetup", [](TBuildContext& c) { return Keep<TfrmMailSetup>(c); }},
        {"frmMailServerSetup", [](TBuildContext& c) { return Keep<TfrmMailServerSetup>(c); }},
        {"frmDrovixAddMail", [](TBuildContext& c) { return Keep<TfrmDrovixAddMail>(c); }},
        {"frmFileMemCfg", [](TBuildContext& c) { return Keep<TfrmFileMemCfg>(c, 0); }},
        {"frmFileMem",
         [](TBuildContext& c) {
             return Keep<TfrmFileMem>(c, std::vector<TFileMemRecord>{}, QStringLiteral("note"));
         }},
        {"frmFileRename",
         [](TBuildContext& c) {
             // The rename dialog gets an in-memory dataset opened with the rename list's fields.
             TXmlDataset list(RenameListFields());
             list.OpenInMemory();
             return Keep<TfrmFileRename>(c, list, QStringLiteral("Rename.xml"), false);
         }},
        {"frmLogSetup",
         [](TBuildContext& c) {
             return Keep<TfrmLogSetup>(c, 1, QStringLiteral("Drovix2.log"), QDir::tempPath());
         }},
        {"frmInfo",
         [](TBuildContext& c) {
             return Keep<TfrmInfo>(c, QStringLiteral("Rule"), std::vector<std::string>{"note"});
         }},
    };
    return builders;
}

TEST_F(LanguageFilesTest, EveryControlTheEnglishFragmentsNameExists) {
    const auto fragments = ReadFragments(kLanguages / "English");
    ASSERT_FALSE(fragments.empty());
    for (const auto& [file, fragment] : fragments) {
        for (const auto& [formName, controls] : fragment.Forms) {
            SCOPED_TRACE(file + ": form " + formName);
            // A form with no builder fails the test, and the loop continues with the next form.
            const auto builder = std::find_if(
                FormBuilders().begin(), FormBuilders().end(),
                [&formName = formName](const TFormBuilder& row) { return formName == row.Form; });
            if (builder == FormBuilders().end()) {
                ADD_FAILURE() << "no way to build form " << formName
                              << ": add its row to FormBuilders() in LanguageTest.cpp";
                continue;
            }
            // A new context for each form, so each dialog is freed when its check ends.
            TBuildContext context;
            context.MakeMain = [this]() -> TMainForm& { return MakeForm(); };
            QWidget* form = builder->Build(context);
            ASSERT_NE(form, nullptr);
            // The built form must report the same name as the fragment.
            EXPECT_EQ(LanguageFormName(*form).toStdString(), formName);
            EXPECT_EQ(MissingLanguageControls(*form, Q(kLanguages / "English" / file)),
                      QStringList());
        }
    }
}

// Only the direction from English to German is checked: entries that exist only in German are not
// reported.
TEST_F(LanguageFilesTest, DeutschHasEverythingEnglishHas) {
    const auto english = ReadFragments(kLanguages / "English");
    const auto deutsch = ReadFragments(kLanguages / "Deutsch");
    for (const auto& [file, fragment] : english) {
        SCOPED_TRACE(file);
        const auto twin = deutsch.find(file);
        if (twin == deutsch.end()) {
            ADD_FAILURE() << "languages/Deutsch/" << file << " is missing";
            continue;
        }
        for (const std::string& key : fragment.Keys)
            EXPECT_TRUE(twin->second.Keys.count(key)) << "key " << key;
        // The captioned forms must match in both directions.
        EXPECT_EQ(twin->second.CaptionedForms, fragment.CaptionedForms);
        for (const auto& [formName, controls] : fragment.Forms) {
            const auto form = twin->second.Forms.find(formName);
            if (form == twin->second.Forms.end()) {
                ADD_FAILURE() << "form " << formName;
                continue;
            }
            for (const auto& [name, entry] : controls) {
                const auto control = form->second.find(name);
                if (control == form->second.end()) {
                    ADD_FAILURE() << formName << "." << name;
                    continue;
                }
                EXPECT_EQ(control->second.Attributes, entry.Attributes) << formName << "." << name;
                EXPECT_EQ(control->second.Items, entry.Items) << formName << "." << name;
            }
        }
    }
}

// The build joins the fragments; the joined files hold every form and key of their folder.
TEST_F(LanguageFilesTest, BuildJoinsEachFolderIntoOneFile) {
    for (const char* language : {"English", "Deutsch"}) {
        SCOPED_TRACE(language);
        // The joined file sits in the build folder as <language>.xml.
        const QString joined = Q(kBuild / (std::string(language) + ".xml"));
        ASSERT_TRUE(QFile::exists(joined));
        QHash<QString, QString> texts;
        ASSERT_TRUE(ReadLanguageTexts(joined, texts));
        // The registered texts are used below as a lower bound on the number of joined keys.
        TTranslationTexts builtIn;
        RegisterBuiltInTexts(builtIn);
        for (const auto& [file, fragment] : ReadFragments(kLanguages / language))
            for (const std::string& key : fragment.Keys)
                EXPECT_TRUE(texts.contains(QString::fromStdString(key))) << key;
        // Every key the program registers has its text in the file.
        EXPECT_GE(texts.size(), builtIn.Count());
        for (const auto& [file, fragment] : ReadFragments(kLanguages / language)) {
            for (const auto& [formName, controls] : fragment.Forms) {
                // The probe is an empty widget with the form's name. For it, every control entry
                // of that form in the joined file is missing except one named like the form
                // itself, so 10 entries including the form's own name give 9.
                QWidget probe;
                probe.setObjectName(QString::fromStdString(formName));
                // An empty form lacks every control the joined file's element names but itself.
                const qsizetype named = static_cast<qsizetype>(controls.size()) -
                                        static_cast<qsizetype>(controls.count(formName));
                EXPECT_EQ(MissingLanguageControls(probe, joined).size(), named) << formName;
            }
        }
    }
}

TEST_F(LanguageFilesTest, EnglishFileCarriesEveryRegisteredKeyWithItsBuiltInText) {
    TTranslationTexts builtIn;
    RegisterBuiltInTexts(builtIn);
    QHash<QString, QString> texts;
    ASSERT_TRUE(ReadLanguageTexts(Q(kBuild / "English.xml"), texts));
    QHash<QString, QString> deutsch;
    ASSERT_TRUE(ReadLanguageTexts(Q(kBuild / "Deutsch.xml"), deutsch));
    // Every English key must be a registered key with exactly its built-in text.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        EXPECT_TRUE(builtIn.Contains(it.key())) << "unknown key " << it.key().toStdString();
        EXPECT_EQ(it.value(), builtIn.Text(it.key())) << it.key().toStdString();
    }
    for (const char* key : {"AreYouSure", "StopScanTxt", "SrvNone", "BeginEndPos"}) {
        const QString name = QString::fromLatin1(key);
        EXPECT_TRUE(texts.contains(name)) << key;
        // These four texts must really differ in German, so a copied English text is caught.
        EXPECT_NE(deutsch.value(name), builtIn.Text(name)) << key;
    }
}

// --- The language list of the main window ---

class MainLanguageTest : public TDesktopTest {
  protected:
    void Choose(TMainForm& form, int index) {
        // Sets the index and then calls the handler directly.
        form.cmbxLanguage->setCurrentIndex(index);
        form.cmbxLanguageClick();
    }
    std::string Expected(const char* language) const {
        // The message the main window gives when a language file cannot be found in the program
        // folder.
        return "Language File " + ProgramFolderText() + language + ".xml not available";
    }
};

TEST_F(MainLanguageTest, WithoutFilesEachStartReportsTheMissingFileOnceAndStaysEnglish) {
    // With both files gone, every start has to fall back on the built-in texts.
    for (const char* language : {"English.xml", "Deutsch.xml"})
        fs::remove(ProgramFolder() / language);
    for (int start = 0; start < 2; ++start) {
        // Messages are cleared for each start, so exactly one is counted per start.
        messages_.clear();
        TMainForm& form = MakeForm();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].first, QMessageBox::Critical);
        EXPECT_EQ(messages_[0].second, Expected("English"));
        // The built-in English texts stay, and the language file name still points at English.xml.
        EXPECT_EQ(form.cbxEnableRule->text(), "Enable Rule");
        EXPECT_EQ(form.btnScan->text(), "Stop Scanning");
        EXPECT_EQ(form.LanguageFileName(), ProgramFolderText() + "English.xml");
        // The form is dropped so the second start is a fresh window.
        form_.reset();
    }
}

TEST_F(MainLanguageTest, SwitchingChangesTextsAndKeepsTitleSelectionsAndValues) {
    // Two rules, with rule 1's priority, backup, show-window and prefix values away from their
    // defaults.
    Set("Options", "Qty", "2");
    Set("FrameDrovix1Common", "ThreadPriorty", "2");
    Set("FrameDrovix1Input", "BackupOption", "3");
    Set("FrameDrovix1Input", "InputShowWindow", "1");
    Set("FrameDrovix1Input", "ReadPreFix", "in_");
    Set("FrameDrovix1Output", "EnaDrovix", "0");
    TMainForm& form = MakeForm();
    EXPECT_TRUE(messages_.empty());
    auto* backup = form.findChild<QComboBox*>(QStringLiteral("cmbxInputBkpOption"));
    auto* showWindow = form.findChild<QComboBox*>(QStringLiteral("cbxInputCmdShowWindow"));
    auto* prefix = form.findChild<QLineEdit*>(QStringLiteral("edtInputPreFixFilter"));
    // Snapshots of what a language switch must not change.
    const QString title = form.windowTitle();
    const std::string entry = form.RuleEntry(1);
    const QString status = form.StatusText();
    const auto written = Written()->ReadString("FrameDrovix1Common", "ThreadPriorty", "");

    Choose(form, 0);
    EXPECT_TRUE(messages_.empty());
    // Index 0 is German, and the choice is written to Options/Language.
    EXPECT_EQ(Written()->ReadInteger("Options", "Language", -1), 0);
    EXPECT_EQ(form.cbxEnableRule->text(), "Regel aktivieren");
    EXPECT_EQ(form.PgCtrlThreads->tabText(1), "Optionen");
    EXPECT_EQ(form.cmbxThreadPriority->itemText(0), "Leerlauf");
    EXPECT_EQ(form.Variables().Text(QStringLiteral("AreYouSure")), "Sind Sie sicher ?");
    // The number stays in the translated title in both languages.
    EXPECT_EQ(form.RTLogMaxLines->title(), "Maximale Zeilen 100");
    // Kept: the title, the three selections, values, the rule list and the status bar.
    EXPECT_EQ(form.windowTitle(), title);
    EXPECT_EQ(form.cmbxThreadPriority->currentIndex(), 2);
    EXPECT_EQ(backup->currentIndex(), 3);
    EXPECT_EQ(showWindow->currentIndex(), 1);
    EXPECT_EQ(prefix->text(), "in_");
    EXPECT_EQ(form.RuleEntry(1), entry);
    EXPECT_EQ(form.StatusText(), status);
    // Switching the language does not rewrite the rule's priority key.
    EXPECT_EQ(Written()->ReadString("FrameDrovix1Common", "ThreadPriorty", ""), written);
    // Texts from the translation table that are on show change at once.
    EXPECT_EQ(form.btnScan->text(), "Scannen stoppen");
    EXPECT_EQ(form.StartStop1->text(), "Scannen stoppen");
    // A later toggle takes its text from the German table.
    form.btnScanClick();
    EXPECT_EQ(form.btnScan->text(), "Scannen starten");

    // Index 1 is English, and the priority selection survives the switch back.
    Choose(form, 1);
    EXPECT_EQ(form.cbxEnableRule->text(), "Enable Rule");
    EXPECT_EQ(form.cmbxThreadPriority->itemText(0), "Idle");
    EXPECT_EQ(form.RTLogMaxLines->title(), "Maximum Lines 100");
    EXPECT_EQ(form.cmbxThreadPriority->currentIndex(), 2);
}

TEST_F(MainLanguageTest, MissingChosenFileKeepsTheTextsAndDialogsShowBuiltInOnes) {
    Set("Options", "Language", "0");
    Set("FrameDrovix1Output", "EnaDrovix", "0");
    TMainForm& form = MakeForm();
    ASSERT_EQ(form.cbxEnableRule->text(), "Regel aktivieren");
    std::vector<std::string> addCaptions;
    // Records the Add button's caption of each dialog that opens.
    runDialog_ = [&](QDialog& dialog) {
        if (auto* add = dialog.findChild<QPushButton*>(QStringLiteral("btnAdd")))
            addCaptions.push_back(add->text().toStdString());
    };
    // This dialog, opened in German, gives the first caption.
    form.btnAddOutputWin32Click();

    fs::remove(ProgramFolder() / "English.xml");
    // English.xml is gone: one message appears, the choice is still written, and the main window
    // stays German.
    Choose(form, 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].second, Expected("English"));
    EXPECT_EQ(Written()->ReadInteger("Options", "Language", -1), 1);
    EXPECT_EQ(form.cbxEnableRule->text(), "Regel aktivieren");
    // The dialog opened again shows its built-in English caption without a new message.
    form.btnAddOutputWin32Click();
    EXPECT_EQ(messages_.size(), 1u);  // the dialog tries the file without a message
    ASSERT_EQ(addCaptions.size(), 2u);
    EXPECT_EQ(addCaptions[0], "  &Hinzufügen");
    EXPECT_EQ(addCaptions[1], "  &Add");
}

}  // namespace
