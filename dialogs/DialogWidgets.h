// Builders for the controls of the settings dialogs. Every control carries its object name:
// language files and tests find it by that name.
#pragma once

#include <functional>
#include <initializer_list>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace DialogWidgets {

// The translation text of a key; a dialog without one shows its built-in English text.
using TTextLookup = std::function<QString(const QString& key)>;
inline QString Translated(const TTextLookup& text, const char* key, const char* english) {
    return text ? text(QString::fromLatin1(key)) : QString::fromUtf8(english);
}

inline QLineEdit* Box(const QString& name, const QString& hint = {}) {
    auto* box = new QLineEdit;
    box->setObjectName(name);
    if (!hint.isEmpty()) box->setToolTip(hint);
    return box;
}

inline QPushButton* Button(const QString& name, const QString& caption, const QString& hint) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    button->setToolTip(hint);
    return button;
}

inline QCheckBox* Check(const QString& name, const QString& caption, const QString& hint = {}) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    if (!hint.isEmpty()) box->setToolTip(hint);
    return box;
}

inline QSpinBox* Spin(const QString& name, int minimum, int maximum, const QString& hint = {}) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    if (!hint.isEmpty()) box->setToolTip(hint);
    return box;
}

// A label whose mnemonic moves the focus to its buddy.
inline QLabel* Label(const QString& name, const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

// A box that takes the room, with its button beside it.
inline QHBoxLayout* WithButton(QWidget* box, QPushButton* button,
                               Qt::Alignment buttonAlignment = {}) {
    auto* row = new QHBoxLayout;
    row->addWidget(box, 1);
    row->addWidget(button, 0, buttonAlignment);
    return row;
}

// The dialog's closing buttons, to the right.
inline QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

}  // namespace DialogWidgets
