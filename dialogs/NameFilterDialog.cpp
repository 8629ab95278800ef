/*
 * Builds and runs the shared name filter dialog: a box with the whole mask list, a list of its
 * entries with an add box, delete button and Up/Down menu, and a sample name box. filterText_ is
 * the one source of the list. Typing in the box, adding, deleting and moving all end in it.
 * Refresh then redraws the list from it and rebuilds masks_, and Check tests the sample name
 * against masks_ and colours it. Callers set Debug, TraceTag, the filter text and the default
 * mask, then call Refresh before the masks are used. masks_ is released in the destructor.
 */
#include "dialogs/NameFilterDialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "dialogs/FtpEntry.h"

namespace {

// The colour of a passing sample name; a failing one is shown in red by Check.
const QColor kPassColour(0, 128, 0);

void SetTextColour(QWidget* box, const QColor& colour) {
    // The widget's own palette is copied so only the text colour changes.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
}

template <class TWidget>
TWidget* Named(TWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

QString MaskSyntaxHint() {
    return QStringLiteral(
        "Each set begins with an opening bracket ([) and ends with a closing bracket (]). "
        "Between the brackets are the elements of the set. Each element is a literal character "
        "or a range. Ranges are specified by an initial value, a dash (-), and a final value. Do "
        "not use spaces or commas to separate the elements of the set. A set must match a single "
        "character in the string. The character matches the set if it is the same as one of the "
        "literal characters in the set, or if it is in one of the ranges in the set. A character "
        "is in a range if it matches the initial value, the final value, or falls between the "
        "two values. All comparisons are case-insensitive. If the first character after the "
        "opening bracket of a set is an exclamation point (!), then the set matches any "
        "character that is not in the set.\n\n"
        "Wildcards are asterisks (*) or question marks (?). An asterisk matches any number of "
        "characters. A question mark matches a single arbitrary character.");
}

TNameFilterDialog::TNameFilterDialog(const TNameFilterForm& form, QWidget* parent)
    : QDialog(parent) {
    // The object names come from the form description, so the language file finds the file form
    // and the directory form by their own names.
    setObjectName(QString::fromLatin1(form.FormName));
    setWindowTitle(QString::fromLatin1(form.Caption));

    edtFilter = Named(new QLineEdit, form.FilterBox);
    edtFilter->setToolTip(MaskSyntaxHint());
    lblFilter = Named(new QLabel(QString::fromLatin1(form.Heading)), "lblFilter");
    lblFilter->setBuddy(edtFilter);
    LBFilter = Named(new QListWidget, form.List);
    LBFilter->setToolTip(QStringLiteral("Filter List"));
    // The menu is shown by the customContextMenuRequested connection below.
    LBFilter->setContextMenuPolicy(Qt::CustomContextMenu);
    pmnFilter = Named(new QMenu(this), "pmnFilter");
    Up1 = Named(pmnFilter->addAction(QStringLiteral("Up")), "Up1");
    Down1 = Named(pmnFilter->addAction(QStringLiteral("Down")), "Down1");
    // The same moves from the keyboard while the list has the focus.
    Up1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    Down1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // A widget-context shortcut fires only on a widget the action was added to, so the actions
    // must also be added to the list, not only to the menu.
    for (QAction* action : {Up1, Down1}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        LBFilter->addAction(action);
    }

    edtAddFilter = Named(new QLineEdit, "edtAddFilter");
    edtAddFilter->setToolTip(MaskSyntaxHint());
    // Lets eventFilter catch Return in the add box before the default Save button gets it.
    edtAddFilter->installEventFilter(this);
    btnAdd = Named(new QPushButton(QStringLiteral("Add Filter")), "btnAdd");
    btnAdd->setToolTip(QStringLiteral("Add Filter to List"));
    btnDel = Named(new QPushButton(QStringLiteral("Del Filter")), "btnDel");
    btnDel->setToolTip(QStringLiteral("Delete Filter from List"));
    edtCheck = Named(new QLineEdit, form.CheckBox);
    edtCheck->setToolTip(QString::fromLatin1(form.CheckHint));
    lblCheck = Named(new QLabel(QString::fromLatin1(form.CheckLabel)), "lblCheck");
    lblCheck->setBuddy(edtCheck);
    btnSave = Named(new QPushButton(QStringLiteral("&Save")), "btnSave");
    btnSave->setToolTip(QString::fromLatin1(form.SaveHint));
    btnSave->setDefault(true);
    btnClose = Named(new QPushButton(QStringLiteral(" &Close")), "btnClose");
    btnClose->setToolTip(QString::fromLatin1(form.CloseHint));
    // Without auto-default, a focused button does not take over Return, so Return saves the dialog
    // except in the add box.
    for (QPushButton* button : {btnAdd, btnDel, btnClose})
        button->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFilter);
    layout->addWidget(edtFilter);
    auto* middle = new QHBoxLayout;
    middle->addWidget(LBFilter, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(edtAddFilter);
    auto* addDel = new QHBoxLayout;
    addDel->addWidget(btnAdd);
    addDel->addWidget(btnDel);
    side->addLayout(addDel);
    side->addStretch(1);
    middle->addLayout(side);
    layout->addLayout(middle, 1);
    layout->addWidget(lblCheck);
    layout->addWidget(edtCheck);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    setTabOrder(edtFilter, LBFilter);
    setTabOrder(LBFilter, edtAddFilter);
    setTabOrder(edtAddFilter, btnAdd);
    setTabOrder(btnAdd, btnDel);
    setTabOrder(btnDel, edtCheck);
    setTabOrder(edtCheck, btnSave);
    setTabOrder(btnSave, btnClose);

    // textChanged also fires on programmatic setText, which is why Refresh and SetFilterBox block
    // this box's signals.
    connect(edtFilter, &QLineEdit::textChanged, this, [this] { FilterBoxChanged(); });
    connect(edtCheck, &QLineEdit::textChanged, this, [this] { CheckBoxChanged(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
    connect(Up1, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(Down1, &QAction::triggered, this, [this] { MoveSelected(+1); });
    connect(LBFilter, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmnFilter->popup(LBFilter->viewport()->mapToGlobal(at)); });
    // Saved() reads the result that accept sets.
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TNameFilterDialog::~TNameFilterDialog() {
    // Uses the same tag and flag the masks were created with.
    DestroyFileMasks(TraceTag, Debug, masks_);
}

void TNameFilterDialog::Refresh() {
    if (edtFilter->text() != filterText_) {
        // Blocked so that setting the box does not re-enter FilterBoxChanged and Refresh.
        const QSignalBlocker blocker(edtFilter);
        edtFilter->setText(filterText_);
    }
    LBFilter->clear();
    const std::string text = filterText_.toStdString();
    for (const std::string& entry : SplitMaskList(text))
        LBFilter->addItem(QString::fromStdString(TrimText(entry)));
    CreateFileMasks(TraceTag, Debug, text, masks_, defaultMask_.toStdString());
}

QString TNameFilterDialog::CheckText() const {
    return edtCheck->text();
}

void TNameFilterDialog::SetCheckText(const QString& text) {
    // setText emits textChanged only when the text differs, so equal text calls the handler
    // directly. Either way it runs exactly once.
    if (edtCheck->text() == text)
        CheckBoxChanged();
    else
        edtCheck->setText(text);  // runs CheckBoxChanged
}

void TNameFilterDialog::FilterBoxChanged() {
    // Store, then rebuild the masks, then check, so the sample is always tested against the new
    // masks.
    filterText_ = edtFilter->text();
    Refresh();
    Check();
}

void TNameFilterDialog::SetFilterBox(const QString& text) {
    {
        // The blocker stops setText from calling the handler, so the explicit call below runs it
        // exactly once, even when the text is unchanged.
        const QSignalBlocker blocker(edtFilter);
        edtFilter->setText(text);
    }
    FilterBoxChanged();
}

QString TNameFilterDialog::JoinedList() const {
    std::vector<std::string> entries;
    for (int row = 0; row < LBFilter->count(); ++row)
        entries.push_back(LBFilter->item(row)->text().toStdString());
    std::string joined;
    JoinMaskList(entries, joined);
    return QString::fromStdString(joined);
}

void TNameFilterDialog::btnAddClick() {
    // Trimmed first. An empty mask or an exact, case-sensitive duplicate is not added, and the add
    // box keeps its text either way. CheckBoxChanged runs in every case, so a subclass override
    // runs too.
    const QString mask = QString::fromStdString(TrimText(edtAddFilter->text().toStdString()));
    if (!mask.isEmpty() &&
        LBFilter->findItems(mask, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
        LBFilter->addItem(mask);
        // The list is joined into filterText_, and Refresh then rebuilds both the list and the
        // masks from that text.
        filterText_ = JoinedList();
        Refresh();
    }
    CheckBoxChanged();
}

void TNameFilterDialog::btnDelClick() {
    const int row = LBFilter->currentRow();
    // Only the current row is deleted, and only while it is selected; a current but deselected row
    // stays.
    if (row >= 0 && LBFilter->currentItem()->isSelected()) {
        // takeItem hands over the item, so it is deleted here.
        delete LBFilter->takeItem(row);
        SetFilterBox(JoinedList());
        return;  // the filter box's handler checked
    }
    Check();
}

void TNameFilterDialog::MoveSelected(int step) {
    const int row = LBFilter->currentRow();
    if (row < 0 || !LBFilter->currentItem()->isSelected())
        return;
    // Row 2 with step -1 is taken out and reinserted at 1. Row 1 with step +1 is taken out, and
    // inserting at 2 in the shorter list puts it after its former neighbour.
    const int target = row + step;
    if (target >= 0 && target < LBFilter->count())
        LBFilter->insertItem(target, LBFilter->takeItem(row));
    // At either end the entry stays put but the list is still re-joined. Refresh then refills the
    // list, so no entry remains current.
    SetFilterBox(JoinedList());
}

void TNameFilterDialog::CheckBoxChanged() {
    Check();
}

bool TNameFilterDialog::MatchesMasks(const std::string& name) const {
    // Virtual, so the directory form can trace with its own texts.
    return CheckFileMasks(TraceTag, Debug, name, nullptr, masks_);
}

void TNameFilterDialog::Check() {
    // Kept for CheckPasses.
    passes_ = MatchesMasks(edtCheck->text().toStdString());
    SetTextColour(edtCheck, passes_ ? kPassColour : QColor(Qt::red));
}

void TNameFilterDialog::ShowMessage(const QString& text) {
    // A set Message callback replaces the modal message box.
    if (Message) {
        Message(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

bool TNameFilterDialog::eventFilter(QObject* watched, QEvent* event) {
    // Return in the add box adds the mask instead of saving the dialog.
    if (watched == edtAddFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // click emits clicked, so btnAddClick runs. Returning true consumes the key so the
            // default Save button does not fire. All other events pass through.
            btnAdd->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
