// The main window's widgets, menus and their connections.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/ImageList.h"
#include "desktop/Indicators.h"
#include "desktop/MainColumns.h"
#include "desktop/MainUnit.h"
#include "desktop/RuleIcons.h"
#include "desktop/RuleListDelegate.h"

namespace {

// Sets the Qt object name and returns the widget, so creating and naming fit in one expression.
// Other code finds widgets by these names; FitMainColumns, for example, looks up "splMain".
template <class TWidget>
TWidget* Named(TWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A column or tab page that scrolls when the window is too small for it.
QScrollArea* Scrolled(QWidget* content) {
    // The area resizes the content with itself, so the content only scrolls once the area is
    // smaller than the content's minimum size.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}

// With a buddy set, the label's mnemonic moves focus to that widget.
QLabel* Caption(const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text);
    if (buddy != nullptr) label->setBuddy(buddy);
    return label;
}

}  // namespace

// Builds the main window: the three splitter columns, the status bar, the timers, the menus and
// every signal connection. It then sizes the window and its columns.
void TMainForm::BuildWidgets() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(ImageListIcon(kIconTrayScanning));

    // Left to right: the input pages over the output pages and the run-time log, the rule's
    // info panel with its function and thread view, the rule list. Splitters and scroll areas
    // keep every control reachable on a small screen (1024 x 768).
    auto* central = new QWidget(this);
    // The left and right margins of 8 add up to the 16 that FitMainColumns subtracts from the
    // window width.
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(8, 8, 8, 4);
    auto* splitter = Named(new QSplitter(Qt::Horizontal), "splMain");
    // No column can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    columns->addWidget(splitter);

    auto* pages = Named(new QSplitter(Qt::Vertical), "splEditor");
    pages->setChildrenCollapsible(false);
    pages->addWidget(BuildInputPages());
    pages->addWidget(BuildOutputPages());
    pages->addWidget(BuildLogPanel());
    // Extra height goes to the input pages, output pages and log in the ratio 4 : 3 : 2.
    pages->setStretchFactor(0, 4);
    pages->setStretchFactor(1, 3);
    pages->setStretchFactor(2, 2);
    splitter->addWidget(pages);

    auto* middleWidget = new QWidget;
    auto* middle = new QVBoxLayout(middleWidget);
    middle->setContentsMargins(0, 0, 4, 0);
    middle->setSpacing(8);
    middle->addWidget(BuildInfoPanel());
    middle->addWidget(BuildFunctionGroup());
    middle->addWidget(BuildThreadView());
    middle->addStretch(1);
    // FitMainColumns finds this column by the name "scrlMiddle".
    splitter->addWidget(Named(Scrolled(middleWidget), "scrlMiddle"));

    PgCtrlThreads = Named(new QTabWidget, "PgCtrlThreads");
    PgCtrlThreads->addTab(Scrolled(BuildRulesTab()), QStringLiteral(" Moving Rules"));
    PgCtrlThreads->addTab(Scrolled(BuildOptionsTab()), QStringLiteral("Options"));
    splitter->addWidget(PgCtrlThreads);
    // These factors only share out later changes of width; the first column sizes come from
    // FitMainColumns.
    splitter->setStretchFactor(0, 5);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 2);
    connect(PgCtrlThreads, &QTabWidget::currentChanged, this, [this] { PgCtrlThreadsChange(); });
    setCentralWidget(central);

    // The status text takes the free width, while the clock stays at the right edge.
    sttsbarDrovix2 = Named(new QStatusBar(this), "sttsbarDrovix2");
    lblStatusText = Named(new QLabel(QStringLiteral(" Drovix2")), "lblStatusText");
    lblStatusClock = Named(new QLabel, "lblStatusClock");
    sttsbarDrovix2->addWidget(lblStatusText, 1);
    sttsbarDrovix2->addPermanentWidget(lblStatusClock);
    setStatusBar(sttsbarDrovix2);

    // tmrCyclus gets no interval here, and none of the first three timers is started. Only the
    // clock runs from the start.
    tmrCyclus = Named(new QTimer(this), "tmrCyclus");
    TmrLogUpd = Named(new QTimer(this), "TmrLogUpd");
    TmrLogUpd->setInterval(1000);
    tmrRunOnce = Named(new QTimer(this), "tmrRunOnce");
    tmrRunOnce->setInterval(200);
    tmrClock = Named(new QTimer(this), "tmrClock");
    tmrClock->setInterval(1000);
    // Formats day, month, two-digit year and the time to the second, followed by a trailing space.
    const auto showClock = [this] {
        lblStatusClock->setText(
            QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy hh:mm:ss")) + ' ');
    };
    // Called once directly so the label is filled before the first one-second tick.
    showClock();
    connect(tmrClock, &QTimer::timeout, this, showClock);
    tmrClock->start();
    connect(tmrCyclus, &QTimer::timeout, this, [this] { tmrCyclusTimer(); });
    connect(TmrLogUpd, &QTimer::timeout, this, [this] { TmrLogUpdTimer(); });
    connect(tmrRunOnce, &QTimer::timeout, this, [this] { RunOnceWaitTick(); });

    // The Connect calls use the button pointers set by the Build methods above, so they must stay
    // after them.
    BuildMenus();
    ConnectBindings();
    ConnectPickers();
    ConnectDestinations();
    ConnectFilterDialogs();
    ConnectMemoryDialogs();
    ConnectScheduleAndEvents();
    // true marks the input pages and false the output pages.
    connect(PgCtrlInput, &QTabWidget::currentChanged, this, [this] { TabChange(true); });
    connect(PgCtrlOutput, &QTabWidget::currentChanged, this, [this] { TabChange(false); });
    // A hint stays eight seconds.
    for (QWidget* widget : findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty()) widget->setToolTipDuration(8000);
    FitFilterButtons();
    // The default size: three quarters of a large screen, at least 1200 x 730, never more
    // than the screen has room for (its title bar included).
    QSize size(1200, 730);
    // A room of 1920 x 1040 gives 1440 x 780, above the minimum and within the room. A room of
    // 1024 x 740 gives 768 x 555, which is raised to 1200 x 730 and then cut to 1024 x 710.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size();
        size = size.expandedTo(room * 3 / 4)
                   .boundedTo(QSize(room.width(), std::max(300, room.height() - 30)));
    }
    resize(size);
    FitMainColumns(*this);
}

// Splits the main splitter's width between the editor, the middle column and the rule list. It
// does nothing if any of the three named widgets is missing.
void FitMainColumns(QWidget& window) {
    // The panel and the rule list as wide as they need, the editor the rest; on a small screen
    // the editor keeps 40 % and the panel and the list share the rest.
    auto* splitter = window.findChild<QSplitter*>(QStringLiteral("splMain"));
    auto* middleColumn = window.findChild<QScrollArea*>(QStringLiteral("scrlMiddle"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("PgCtrlThreads"));
    if (splitter == nullptr || middleColumn == nullptr || tabs == nullptr) return;
    // The width the three columns share: the window width less the two 8-pixel margins and the two
    // splitter handles.
    const int total = window.width() - 16 - 2 * splitter->handleWidth();  // central margins
    // A column wants its content's minimum size hint plus 24 pixels; a scroll area is measured by
    // the widget inside it.
    const auto wanted = [](QWidget* column) {
        auto* scroll = qobject_cast<QScrollArea*>(column);
        QWidget* content = scroll != nullptr ? scroll->widget() : column;
        // A hidden window's layouts keep the sizes of the texts before a language change.
        for (QLayout* layout : content->findChildren<QLayout*>()) layout->invalidate();
        if (content->layout() != nullptr) content->layout()->invalidate();
        return content->minimumSizeHint().width() + 24;  // room for a vertical scroll bar
    };
    int middle = wanted(middleColumn);
    // Uses the wider of the two tab pages, so switching tabs never needs more width.
    int right = std::max(wanted(tabs->widget(0)), wanted(tabs->widget(1)));
    // For example, total 1600, middle 300 and right 400 give editor max(900, 640) = 900, and the
    // sizes become 900, 300 and 400.
    const int editor = std::max(total - middle - right, total * 2 / 5);
    const int rest = total - editor;
    // For example, total 1000, middle 350 and right 400 give editor max(250, 400) = 400 and rest
    // 600. Since 750 > 600, right becomes min(400, 330) = 330 and middle becomes 270.
    if (middle + right > rest) {
        right = std::min(right, rest * 55 / 100);
        middle = rest - right;
    }
    splitter->setSizes({editor, middle, right});
}

// Builds the box for the selected rule. It holds the rule name, the thread state with the Info
// button, the three rule switches, the schedule and event buttons, the thread priority and the
// locked note.
QWidget* TMainForm::BuildInfoPanel() {
    auto* panel = Named(new QGroupBox(QStringLiteral(" Moving Rule ")), "grpbxInfo");
    auto* layout = new QGridLayout(panel);
    // Column 1 takes the spare width, which pushes the priority caption and list in column 2 to
    // the right.
    layout->setColumnStretch(1, 1);

    lblRuleName = Named(new QLabel, "lblRuleName");
    QFont bold = lblRuleName->font();
    bold.setBold(true);
    // Bold and 15 % larger than the label's default font.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    lblRuleName->setFont(bold);
    // Plain text, so a rule name containing markup characters is shown as typed.
    lblRuleName->setTextFormat(Qt::PlainText);
    layout->addWidget(lblRuleName, 0, 0, 1, 3);

    tlnDrovix2Status = Named(new TThreadLine, "tlnDrovix2Status");
    // Fixed at 56 x 14 pixels; the state text beside it has stretch 1 and takes the rest of the
    // row.
    tlnDrovix2Status->setFixedSize(56, 14);
    tlnDrovix2Status->setToolTip(QStringLiteral("Thread status"));
    lblThreadState = Named(new QLabel, "lblThreadState");
    lblThreadState->setWordWrap(true);  // "Running, pass 12 since 10:04:05" on a narrow panel
    auto* state = new QHBoxLayout;
    state->addWidget(tlnDrovix2Status);
    state->addWidget(lblThreadState, 1);
    // Usable also while the rule runs: the note changes nothing the pass reads.
    btnInfo = Named(new QPushButton(QStringLiteral("Info")), "btnInfo");
    btnInfo->setToolTip(QStringLiteral("Show Info Screen"));
    state->addWidget(btnInfo);
    layout->addLayout(state, 1, 0, 1, 3);

    cbxEnableRule = Named(new QCheckBox(QStringLiteral("Enable Rule")), "cbxEnableRule");
    cbxEnableRule->setToolTip(QStringLiteral("Enable Moving Rule"));
    cbxLoadBalanced = Named(new QCheckBox(QStringLiteral("Load Balanced")), "cbxLoadBalanced");
    cbxLoadBalanced->setToolTip(QStringLiteral("Output Loadbalancing (instead of MultiCopy)"));
    cbxOutputDebug = Named(new QCheckBox(QStringLiteral("Output Debug")), "cbxOutputDebug");
    layout->addWidget(cbxEnableRule, 2, 0, 1, 2);
    layout->addWidget(cbxLoadBalanced, 3, 0, 1, 2);
    layout->addWidget(cbxOutputDebug, 4, 0, 1, 2);

    auto* schedule = new QHBoxLayout;
    LEDTimeSchedule = Named(new TLed, "LEDTimeSchedule");
    LEDTimeSchedule->setToolTip(QStringLiteral("Status time schedule"));
    btnTimeSchedule =
        Named(new QPushButton(QStringLiteral("Time Schedule")), "btnTimeSchedule");
    btnTimeSchedule->setToolTip(QStringLiteral("Open time schedule"));
    btnEventManager = Named(new QPushButton(QStringLiteral("Events")), "btnEventManager");
    btnEventManager->setToolTip(QStringLiteral("Open Event Manager"));
    schedule->addWidget(btnTimeSchedule);
    schedule->addWidget(LEDTimeSchedule);
    schedule->addWidget(btnEventManager);
    schedule->addStretch(1);
    layout->addLayout(schedule, 5, 0, 1, 3);

    cmbxThreadPriority = Named(new QComboBox, "cmbxThreadPriority");
    // ApplyLanguage keeps the selected index when a language file replaces these items, so the
    // item order carries the meaning, not the text.
    cmbxThreadPriority->addItems({QStringLiteral("Idle"), QStringLiteral("Lowest"),
                                  QStringLiteral("Lower"), QStringLiteral("Normal"),
                                  QStringLiteral("Higher"), QStringLiteral("Highest"),
                                  QStringLiteral("TimeCritical")});
    // The caption sits in row 2 above the list in row 3, beside the Enable Rule and Load Balanced
    // switches.
    layout->addWidget(Caption(QStringLiteral("Thread Priority"), cmbxThreadPriority), 2, 2);
    layout->addWidget(cmbxThreadPriority, 3, 2);

    // Says why the rule's settings are greyed out.
    lblRuleLocked = Named(new QLabel(QStringLiteral("Switch the rule off to change its settings.")),
                          "lblRuleLocked");
    QFont small = lblRuleLocked->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    lblRuleLocked->setFont(small);
    // Disabled so that it draws greyed.
    lblRuleLocked->setEnabled(false);
    lblRuleLocked->setWordWrap(true);
    QSizePolicy keepPlace = lblRuleLocked->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);  // the panel does not jump when it shows
    lblRuleLocked->setSizePolicy(keepPlace);
    layout->addWidget(lblRuleLocked, 6, 0, 1, 3);

    // Every toggle calls the handler, whether it comes from the user or from code.
    connect(cbxEnableRule, &QCheckBox::toggled, this, [this] { cbxEnableRuleChange(); });
    return panel;
}

// Builds the thread box: the last pass, the last log line, a hidden failure caption with its text,
// and a hidden transfer label with a progress bar.
QWidget* TMainForm::BuildThreadView() {
    auto* view = Named(new QGroupBox(QStringLiteral(" Thread ")), "grpbxThreadView");
    auto* layout = new QVBoxLayout(view);
    lblLastPass = Named(new QLabel, "lblLastPass");
    lblLastPass->setWordWrap(true);
    lblLastLine = Named(new QLabel, "lblLastLine");
    lblLastLine->setTextFormat(Qt::PlainText);
    lblLastLine->setWordWrap(true);
    lblLastLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The log line can be selected and copied with the mouse but not edited.
    lblLastLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblTransfer = Named(new QLabel, "lblTransfer");
    lblTransfer->setTextFormat(Qt::PlainText);
    pgbrTransfer = Named(new QProgressBar, "pgbrTransfer");
    // A range of 0 to 1000 moves in tenths of a percent, while %p% still shows whole percent.
    pgbrTransfer->setRange(0, 1000);
    pgbrTransfer->setFormat(QStringLiteral("%p%"));
    layout->addWidget(Named(Caption(QStringLiteral("Last pass:")), "lblLastPassCaption"));
    layout->addWidget(lblLastPass);
    layout->addSpacing(4);
    layout->addWidget(Named(Caption(QStringLiteral("Last log line:")), "lblLastLineCaption"));
    layout->addWidget(lblLastLine);
    layout->addSpacing(4);
    // Shown while the rule is in its failed state: what failed and why.
    lblLastFailureCaption = Named(Caption(QStringLiteral("Failed:")), "lblLastFailureCaption");
    lblLastFailure = Named(new QLabel, "lblLastFailure");
    lblLastFailure->setTextFormat(Qt::PlainText);
    lblLastFailure->setWordWrap(true);
    lblLastFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblLastFailure->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    layout->addWidget(lblLastFailureCaption);
    layout->addWidget(lblLastFailure);
    // Both failure widgets start hidden, as do the transfer widgets below.
    lblLastFailureCaption->hide();
    lblLastFailure->hide();
    layout->addSpacing(4);
    layout->addWidget(lblTransfer);
    layout->addWidget(pgbrTransfer);
    lblTransfer->hide();
    pgbrTransfer->hide();
    return view;
}

// Builds the "Moving Rules" tab. It holds the scan time, Run Now, the common schedule, the rule
// count with the legend, the rule list, the name box for the selected rule and the scan button.
QWidget* TMainForm::BuildRulesTab() {
    auto* tab = Named(new QWidget, "tbshtMovingRules");
    auto* layout = new QVBoxLayout(tab);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(2, 1);
    edtScanTime = Named(new QSpinBox, "edtScanTime");
    // The scan time runs from 1 second to one hour, with 5 as the default.
    edtScanTime->setRange(1, 3600);
    edtScanTime->setValue(5);
    edtScanTime->setToolTip(QStringLiteral("Scan time in seconds"));
    btnRunMovingRules = Named(new QPushButton(QStringLiteral("Run Now")), "btnRunMovingRules");
    btnRunMovingRules->setIcon(ImageListIcon(kIconRunning));
    btnRunMovingRules->setToolTip(QStringLiteral("Execute enabled Drovix2 threads now"));
    grid->addWidget(Caption(QStringLiteral("Scan Time (sec.) :"), edtScanTime), 0, 0);
    grid->addWidget(edtScanTime, 0, 1);
    grid->addWidget(btnRunMovingRules, 0, 3);

    LEDGTimeSchedule = Named(new TLed, "LEDGTimeSchedule");
    LEDGTimeSchedule->setToolTip(QStringLiteral("Status common time schedule"));
    auto* common = new QHBoxLayout;
    common->addWidget(LEDGTimeSchedule);
    common->addStretch(1);
    btnCommonTimeShedule =
        Named(new QPushButton(QStringLiteral("Common Time Schedule")), "btnCommonTimeShedule");
    btnCommonTimeShedule->setToolTip(QStringLiteral("Open common time schedule"));
    grid->addWidget(btnCommonTimeShedule, 1, 0);
    grid->addLayout(common, 1, 1);

    edtRulesQty = Named(new QSpinBox, "edtRulesQty");
    // Between 1 and 1000 rules, with 20 as the default.
    edtRulesQty->setRange(1, 1000);
    edtRulesQty->setValue(20);
    btnLegend = Named(new QPushButton(QStringLiteral("Legend")), "btnLegend");
    btnLegend->setToolTip(QStringLiteral("Show Icon Legend"));
    grid->addWidget(Caption(QStringLiteral("Moving Rules (qty):"), edtRulesQty), 2, 0);
    grid->addWidget(edtRulesQty, 2, 1);
    grid->addWidget(btnLegend, 2, 3);
    layout->addLayout(grid);

    lstbxMovingRule = Named(new QListWidget, "lstbxMovingRule");
    // All rows share one height, so the list does not measure each item.
    lstbxMovingRule->setUniformItemSizes(true);
    // A right click raises customContextMenuRequested, which is answered below with the legend
    // menu.
    lstbxMovingRule->setContextMenuPolicy(Qt::CustomContextMenu);
    // The delegate paints rows from activity_ and is parented to the list.
    lstbxMovingRule->setItemDelegate(new TRuleListDelegate(*activity_, lstbxMovingRule));
    layout->addWidget(lstbxMovingRule, 1);
    edtMovingRuleShortname = Named(new QLineEdit, "edtMovingRuleShortname");
    edtMovingRuleShortname->setToolTip(QStringLiteral("Short description Drovix2 thread."));
    auto* name = new QFormLayout;
    name->addRow(QStringLiteral("Name"), edtMovingRuleShortname);
    layout->addLayout(name);
    connect(edtMovingRuleShortname, &QLineEdit::textChanged, this,
            [this] { edtMovingRuleShortnameChange(); });

    btnScan = Named(new QPushButton(QStringLiteral("Start Scanning")), "btnScan");
    btnScan->setToolTip(QStringLiteral("Start/Stop scanning all enabled Drovix2 Moving Rules"));
    btnScan->setMinimumHeight(32);
    layout->addWidget(btnScan);

    // The defaults set above come before these connections, so setting them calls no handler.
    connect(edtScanTime, &QSpinBox::valueChanged, this, [this] { edtScanTimeChange(); });
    connect(edtRulesQty, &QSpinBox::valueChanged, this, [this] { edtRulesQtyChange(); });
    connect(btnRunMovingRules, &QPushButton::clicked, this, [this] { btnRunMovingRulesClick(); });
    connect(btnLegend, &QPushButton::clicked, this, [this] { btnLegendClick(); });
    connect(btnScan, &QPushButton::clicked, this, [this] { btnScanClick(); });
    // Row -1 (no current row) and the rule already selected are ignored, so setting the row of the
    // current rule does not select it again.
    connect(lstbxMovingRule, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != selectedRule_) SelectRule(row);
    });
    // The menu opens at the click point, mapped from list to screen coordinates.
    connect(lstbxMovingRule, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmnLegend->popup(lstbxMovingRule->mapToGlobal(at)); });
    return tab;
}

// Builds the "Options" tab. It holds the startup and tray switches, the HTTP server settings, the
// common mail server button, the language list and the export button.
QWidget* TMainForm::BuildOptionsTab() {
    auto* tab = Named(new QWidget, "tbshtOptions");
    auto* layout = new QVBoxLayout(tab);

    cbxRunAtStartup = Named(new QCheckBox(QStringLiteral("Run @ Startup")), "cbxRunAtStartup");
    cbxRunAtStartup->setToolTip(QStringLiteral(
        "Start the program at logon: adds an autostart entry (~/.config/autostart).\n"
        "The caption turns red when the entry cannot be written."));
    cbxRunInSystemTray =
        Named(new QCheckBox(QStringLiteral("Run in System Tray")), "cbxRunInSystemTray");
    cbxRunInSystemTray->setToolTip(
        QStringLiteral("Minimize to system tray at startup, minimize and close"));
    layout->addWidget(cbxRunAtStartup);
    layout->addWidget(cbxRunInSystemTray);
    layout->addSpacing(6);

    auto* http = Named(new QGroupBox(QStringLiteral("Http Server Setup:")), "grpbxHttpServer");
    // Boxes that cannot be edited while the server runs look so.
    http->setStyleSheet(QStringLiteral(
        "QLineEdit:read-only, QAbstractSpinBox[readOnly=\"true\"] { background: palette(window); }"));
    auto* form = new QFormLayout(http);
    cbxHttpServer = Named(new QCheckBox(QStringLiteral("Enable Http Server")), "cbxHttpServer");
    edtHttpBoundIp = Named(new QLineEdit(QStringLiteral("0.0.0.0")), "edtHttpBoundIp");
    edtHttpBoundPort = Named(new QSpinBox, "edtHttpBoundPort");
    // Accepts any port number up to 65535, with 8080 as the default.
    edtHttpBoundPort->setRange(0, 65535);
    edtHttpBoundPort->setValue(8080);
    edtHttpUsername = Named(new QLineEdit, "edtHttpUsername");
    edtHttpPassword = Named(new QLineEdit, "edtHttpPassword");
    edtHttpPassword->setEchoMode(QLineEdit::Password);
    form->addRow(cbxHttpServer);
    form->addRow(QStringLiteral("IP"), edtHttpBoundIp);
    form->addRow(QStringLiteral("Port"), edtHttpBoundPort);
    form->addRow(QStringLiteral("Username"), edtHttpUsername);
    form->addRow(QStringLiteral("Password"), edtHttpPassword);
    layout->addWidget(http);
    layout->addSpacing(6);

    btnCommonMailSrvSetup =
        Named(new QPushButton(QStringLiteral("Common Mail Server")), "btnCommonMailSrvSetup");
    btnCommonMailSrvSetup->setToolTip(QStringLiteral("Setup common mail server"));
    auto* mailRow = new QHBoxLayout;
    mailRow->addWidget(btnCommonMailSrvSetup);
    mailRow->addStretch(1);
    layout->addLayout(mailRow);
    layout->addSpacing(6);

    // The item text doubles as the language file's base name, so choosing English makes
    // ApplyLanguage look for "English.xml". English, at index 1, is the default.
    cmbxLanguage = Named(new QComboBox, "cmbxLanguage");
    cmbxLanguage->addItem(ImageListIcon(kIconFlagDeutsch), QStringLiteral("Deutsch"));
    cmbxLanguage->addItem(ImageListIcon(kIconFlagEnglish), QStringLiteral("English"));
    cmbxLanguage->setCurrentIndex(1);
    auto* language = new QFormLayout;
    language->addRow(QStringLiteral("Language"), cmbxLanguage);
    layout->addLayout(language);
    layout->addSpacing(6);

    btnExportToService =
        Named(new QPushButton(QStringLiteral("Export to Service")), "btnExportToService");
    btnExportToService->setToolTip(QStringLiteral("Export Settings to Drovix2 Service "));
    auto* exportRow = new QHBoxLayout;
    exportRow->addWidget(btnExportToService);
    exportRow->addStretch(1);
    layout->addLayout(exportRow);
    layout->addStretch(1);

    connect(cbxRunAtStartup, &QCheckBox::toggled, this, [this] { cbxRunAtStartupChange(); });
    connect(cbxRunInSystemTray, &QCheckBox::toggled, this, [this] { cbxRunInSystemTrayChange(); });
    connect(cbxHttpServer, &QCheckBox::toggled, this, [this] { cbxHttpServerChange(); });
    connect(edtHttpBoundIp, &QLineEdit::textChanged, this, [this] { edtHttpBoundIpChange(); });
    connect(edtHttpBoundPort, &QSpinBox::valueChanged, this, [this] { edtHttpBoundPortChange(); });
    connect(edtHttpUsername, &QLineEdit::textChanged, this, [this] { edtHttpUsernameChange(); });
    connect(edtHttpPassword, &QLineEdit::textChanged, this, [this] { edtHttpPasswordChange(); });
    // activated fires only on a user choice, not on setCurrentIndex, so setting the index from
    // code does not run this handler.
    connect(cmbxLanguage, &QComboBox::activated, this, [this] { cmbxLanguageClick(); });
    connect(btnExportToService, &QPushButton::clicked, this, [this] { btnExportToServiceClick(); });
    return tab;
}

// Builds the tray menu, the tray icon and the icon legend menu opened from the rule list.
void TMainForm::BuildMenus() {
    pmnDrovix2 = Named(new QMenu(this), "pmnDrovix2");
    About1 = Named(pmnDrovix2->addAction(QStringLiteral("About")), "About1");
    EXIT1 = Named(pmnDrovix2->addAction(QStringLiteral("Exit")), "EXIT1");
    SHOW1 = Named(pmnDrovix2->addAction(QStringLiteral("Show")), "SHOW1");
    // Starts as "Stop"; ApplyLanguage replaces the text with StartScanTxt or StopScanTxt from the
    // translation table.
    StartStop1 = Named(pmnDrovix2->addAction(ImageListIcon(kIconTrayScanning),
                                             QStringLiteral("Stop")),
                       "StartStop1");
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(EXIT1, &QAction::triggered, this, [this] { EXIT1Click(); });
    connect(SHOW1, &QAction::triggered, this, [this] { SHOW1Click(); });
    // Runs the same handler as btnScan.
    connect(StartStop1, &QAction::triggered, this, [this] { btnScanClick(); });

    TrayIcon = new QSystemTrayIcon(ImageListIcon(kIconTrayScanning), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setContextMenu(pmnDrovix2);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a double click shows the window; other activation reasons do nothing in
                // this handler.
                if (reason == QSystemTrayIcon::DoubleClick) SHOW1Click();
            });

    pmnLegend = Named(new QMenu(this), "pmnLegend");
    // A bold first entry serves as the menu's heading.
    QAction* title = pmnLegend->addAction(QStringLiteral("Icon Legend:"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    pmnLegend->addSeparator();
    // Pairs an icon index with its legend text for the loop below.
    struct TLegendEntry {
        int Icon;
        const char* Text;
    };
    // "&&" shows as one "&".
    for (const TLegendEntry entry : {TLegendEntry{kIconDisabled, "Rule Disabled"},
                                     TLegendEntry{kIconNotScanning, "Rule Enabled && Not Scanning"},
                                     TLegendEntry{kIconSchedule, "Rule Enabled && Time Schedule"},
                                     TLegendEntry{kIconScanning, "Rule Enabled && Scanning"},
                                     TLegendEntry{kIconRunning, "Rule Running"},
                                     TLegendEntry{kIconFailed, "Rule Failed (until a good pass)"}})
        pmnLegend->addAction(ImageListIcon(entry.Icon), QString::fromLatin1(entry.Text));
}
