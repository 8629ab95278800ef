/*
 * Reads a language XML file for one form and applies its captions, hints and item lists to that
 * form's widgets, actions and menus, found by object name. ReadFile parses the whole file into a
 * TLanguageFile before anything is applied. It collects only the controls of the <form> whose name
 * matches the form's name, and every <texts> key. ApplyLanguageFile and MissingLanguageControls
 * first give unnamed field labels their "lbl" names, so the file can address those labels. They
 * then look each control up with FindControl. ReadLanguageTexts reads with an empty form name, so
 * it gets only the key texts.
 */
#include "dialogs/LanguageFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The optionals tell an absent attribute from an empty one: a missing caption leaves the built-in
// text, while caption="" clears it. Items stays empty unless at least one <item> appears.
struct TControlTexts {
    QString Name;
    std::optional<QString> Caption;
    std::optional<QString> Hint;
    std::optional<QStringList> Items;
};

struct TLanguageFile {
    std::vector<TControlTexts> Controls;  // of the one form asked for
    bool FormFound = false;
    std::optional<QString> FormCaption;  // the <form> element's own caption
    // QHash::insert replaces an existing key, so a key repeated in a later <texts> element wins.
    QHash<QString, QString> Texts;
};

std::optional<QString> Attribute(const QXmlStreamReader& xml, const char* name) {
    const QXmlStreamAttributes attributes = xml.attributes();
    const QString key = QString::fromLatin1(name);
    if (!attributes.hasAttribute(key))
        return std::nullopt;
    // Present but empty gives an empty string, not nullopt.
    return attributes.value(key).toString();
}

void ReadControl(QXmlStreamReader& xml, TControlTexts& control) {
    // The attributes are read before the loop below moves the reader into the children.
    control.Name = Attribute(xml, "name").value_or(QString());
    control.Caption = Attribute(xml, "caption");
    control.Hint = Attribute(xml, "hint");
    // The loop ends at the control's own end tag. Child elements other than <item> are skipped
    // with their whole subtree.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("item")) {
            if (!control.Items)
                control.Items = QStringList();
            control.Items->append(xml.readElementText());
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Reads the whole file first, so a damaged file changes nothing. Elements may sit at any
// depth: a joined file (<language> around them) and a single fragment read alike.
std::optional<TLanguageFile> ReadFile(const QString& fileName, const QString& formName) {
    QFile file(fileName);
    // A missing or unreadable file gives nullopt, which every caller treats as "nothing to apply".
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TLanguageFile result;
    QXmlStreamReader xml(&file);
    // readNext visits every depth, so <form> and <texts> are found both inside <language> and at
    // the top level.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("form")) {
            // An empty form name, as from ReadLanguageTexts, skips every form. A form with another
            // name is skipped whole, so its controls are never read. A second matching <form> adds
            // its controls and replaces FormCaption.
            if (Attribute(xml, "name").value_or(QString()) != formName || formName.isEmpty()) {
                xml.skipCurrentElement();
                continue;
            }
            result.FormFound = true;
            result.FormCaption = Attribute(xml, "caption");
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("control")) {
                    xml.skipCurrentElement();
                    continue;
                }
                TControlTexts control;
                ReadControl(xml, control);
                // A control without a name could never be found, so it is dropped.
                if (!control.Name.isEmpty())
                    result.Controls.push_back(std::move(control));
            }
        } else if (xml.name() == QLatin1String("texts")) {
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("text")) {
                    xml.skipCurrentElement();
                    continue;
                }
                const QString key = Attribute(xml, "key").value_or(QString());
                // readElementText raises an error when a <text> (or an <item>) holds child
                // elements, and that error rejects the whole file below.
                const QString text = xml.readElementText();
                if (!key.isEmpty())
                    result.Texts.insert(key, text);
            }
        }
    }
    // Any parse error, including a truncated file, discards everything collected so far.
    if (xml.hasError())
        return std::nullopt;
    return result;
}

// Skips the leading lower-case letters: "edtHttpBoundIp" gives "HttpBoundIp". A name that is all
// lower-case, or that starts upper-case like "LBFilter", comes back unchanged.
QString WithoutTypePrefix(const QString& name) {
    qsizetype start = 0;
    while (start < name.size() && name[start].isLower())
        ++start;
    return start < name.size() ? name.mid(start) : name;
}

// Depth first through nested layouts. An unnamed widget gives nullptr, so the loop goes on to the
// next item and the first named widget is returned.
QWidget* FirstNamedWidget(QLayoutItem* item) {
    if (item == nullptr)
        return nullptr;
    if (QWidget* widget = item->widget())
        return widget->objectName().isEmpty() ? nullptr : widget;
    if (QLayout* layout = item->layout()) {
        for (int index = 0; index < layout->count(); ++index)
            if (QWidget* widget = FirstNamedWidget(layout->itemAt(index)))
                return widget;
    }
    return nullptr;
}

void NameLabelAfter(QWidget& form, QLabel* label, const QWidget* field) {
    // Labels that already have a name keep it.
    if (label == nullptr || field == nullptr || !label->objectName().isEmpty())
        return;
    const QString name = QStringLiteral("lbl") + WithoutTypePrefix(field->objectName());
    // The name is not given when any object on the form already holds it, so names stay unique and
    // the first label to claim one keeps it.
    if (form.findChild<QObject*>(name) == nullptr)
        label->setObjectName(name);
}

// Gives the unnamed labels of fields the names the layout comment describes.
void NameFieldLabels(QWidget& form) {
    // Buddy labels are named first. A label that is also a form row's label then already has a
    // name, and the row pass leaves it alone.
    for (QLabel* label : form.findChildren<QLabel*>())
        if (label->buddy() != nullptr)
            NameLabelAfter(form, label, label->buddy());
    for (QFormLayout* layout : form.findChildren<QFormLayout*>()) {
        for (int row = 0; row < layout->rowCount(); ++row) {
            QLayoutItem* label = layout->itemAt(row, QFormLayout::LabelRole);
            if (label == nullptr)
                continue;
            // The field may be a nested layout, such as a box with its button from WithButton. The
            // first named widget in it names the label, so a box "edtPath" gives "lblPath". A
            // label-role widget that is not a QLabel casts to null and is skipped.
            NameLabelAfter(form, qobject_cast<QLabel*>(label->widget()),
                           FirstNamedWidget(layout->itemAt(row, QFormLayout::FieldRole)));
        }
    }
}

QObject* FindControl(QWidget& form, const QString& name) {
    // findChild searches only children, so the form itself is matched by name first. This lets a
    // control named like the form set the window title.
    if (name == form.objectName())
        return &form;
    return form.findChild<QObject*>(name);
}

// The tab a page stands on (also when the tab holds the page in a scroll area).
bool SetTabCaption(QWidget& form, QWidget* page, const QString& caption) {
    // Searches every tab widget under the form and stops at the first tab showing the page. It
    // returns false when the page is not on any tab, and the caption is then dropped.
    for (QTabWidget* tabs : form.findChildren<QTabWidget*>()) {
        for (int index = 0; index < tabs->count(); ++index) {
            QWidget* tab = tabs->widget(index);
            const auto* scroll = qobject_cast<QScrollArea*>(tab);
            if (tab == page || (scroll != nullptr && scroll->widget() == page)) {
                tabs->setTabText(index, caption);
                return true;
            }
        }
    }
    return false;
}

void SetItems(QComboBox& combo, const QStringList& items) {
    if (combo.count() == items.size()) {
        // Item by item, so the selection, pictures and data stay.
        for (int index = 0; index < items.size(); ++index)
            combo.setItemText(index, items[index]);
        return;
    }
    // A different count clears and refills the combo box, which loses item data and icons and
    // resets the current entry.
    combo.clear();
    combo.addItems(items);
}

void SetItems(QListWidget& list, const QStringList& items) {
    if (list.count() == items.size()) {
        for (int index = 0; index < items.size(); ++index)
            list.item(index)->setText(items[index]);
        return;
    }
    list.clear();
    list.addItems(items);
}

void SetItems(QGroupBox& group, const QStringList& items) {
    QList<QAbstractButton*> buttons;
    // Only a button group owned directly by the group box is used. Its buttons are sorted by id,
    // so the <item> order follows the ids rather than the order the buttons were created in.
    if (const auto* ids = group.findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
        buttons = ids->buttons();
        std::sort(buttons.begin(), buttons.end(), [ids](QAbstractButton* a, QAbstractButton* b) {
            return ids->id(a) < ids->id(b);
        });
    } else {
        // With no button group, the radio buttons are taken in findChildren order at any depth.
        for (QRadioButton* button : group.findChildren<QRadioButton*>())
            buttons.append(button);
    }
    // Extra items or extra buttons are ignored.
    for (int index = 0; index < std::min<int>(buttons.size(), items.size()); ++index)
        buttons[index]->setText(items[index]);
}

void SetItems(QMenu& menu, const QStringList& items) {
    int index = 0;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        // Fewer items than entries leave the remaining actions' texts as they are.
        if (index >= items.size())
            break;
        action->setText(items[index++]);
    }
}

void Apply(QWidget& form, QObject* object, const TControlTexts& control) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (control.Caption) {
        const QString& caption = *control.Caption;
        // The order of the checks matters. The form is tested before the generic widget case, so
        // it gets a window title rather than a tab caption. QAbstractButton covers push, check and
        // radio buttons. Any other widget is taken as a tab page.
        if (object == &form)
            form.setWindowTitle(caption);
        else if (auto* action = qobject_cast<QAction*>(object))
            action->setText(caption);
        else if (auto* menu = qobject_cast<QMenu*>(object))
            menu->setTitle(caption);
        else if (auto* button = qobject_cast<QAbstractButton*>(object))
            button->setText(caption);
        else if (auto* label = qobject_cast<QLabel*>(object))
            label->setText(caption);
        else if (auto* group = qobject_cast<QGroupBox*>(object))
            group->setTitle(caption);
        else if (widget != nullptr)
            (void)SetTabCaption(form, widget, caption);
    }
    if (control.Hint) {
        if (auto* action = qobject_cast<QAction*>(object))
            action->setToolTip(*control.Hint);
        else if (widget != nullptr)
            widget->setToolTip(*control.Hint);
    }
    if (control.Items) {
        const QStringList& items = *control.Items;
        // QTableWidget is tested before QTableView because it derives from it and keeps its own
        // header labels. A plain table view needs a model to take header data.
        if (auto* combo = qobject_cast<QComboBox*>(object))
            SetItems(*combo, items);
        else if (auto* list = qobject_cast<QListWidget*>(object))
            SetItems(*list, items);
        else if (auto* table = qobject_cast<QTableWidget*>(object))
            table->setHorizontalHeaderLabels(items);
        else if (auto* view = qobject_cast<QTableView*>(object); view && view->model()) {
            for (int column = 0; column < items.size(); ++column)
                view->model()->setHeaderData(column, Qt::Horizontal, items[column]);
        }
        else if (auto* menu = qobject_cast<QMenu*>(object))
            SetItems(*menu, items);
        else if (auto* group = qobject_cast<QGroupBox*>(object))
            SetItems(*group, items);
    }
}

}  // namespace

QString LanguageFormName(const QWidget& form) {
    // Cuts before the first "_": "frmFileFilter_2" gives "frmFileFilter", and a name without "_"
    // is kept whole. A name starting with "_" gives an empty name, which matches no form.
    return form.objectName().section(u'_', 0, 0);
}

bool ApplyLanguageFile(QWidget& form, const QString& fileName) {
    const std::optional<TLanguageFile> file = ReadFile(fileName, LanguageFormName(form));
    if (!file)
        return false;
    // Labels must be named before the lookups, or controls named "lbl..." would not be found.
    NameFieldLabels(form);
    // The form caption is set before the controls are applied, so a control named like the form
    // overrides it.
    if (file->FormCaption)
        form.setWindowTitle(*file->FormCaption);
    for (const TControlTexts& control : file->Controls)
        if (QObject* object = FindControl(form, control.Name))
            Apply(form, object, control);
    return true;
}

QStringList MissingLanguageControls(QWidget& form, const QString& fileName) {
    QStringList missing;
    const std::optional<TLanguageFile> file = ReadFile(fileName, LanguageFormName(form));
    if (!file)
        return missing;
    // NameFieldLabels also renames the form's unnamed labels here, as a side effect of checking.
    NameFieldLabels(form);
    for (const TControlTexts& control : file->Controls)
        if (FindControl(form, control.Name) == nullptr)
            missing.append(control.Name);
    return missing;
}

bool ReadLanguageTexts(const QString& fileName, QHash<QString, QString>& texts) {
    const std::optional<TLanguageFile> file = ReadFile(fileName, QString());
    if (!file)
        return false;
    // Merges into the caller's hash, overwriting equal keys. Because ReadFile fails before
    // anything is inserted, a bad file leaves texts untouched.
    for (auto it = file->Texts.cbegin(); it != file->Texts.cend(); ++it)
        texts.insert(it.key(), it.value());
    return true;
}
