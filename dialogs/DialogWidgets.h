// Builders for the controls of the settings dialogs. Every control carries its object name:
// language files and tests find it by that name.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace DialogWidgets {

inline QLineEdit* Box(const char* name, const char* hint = nullptr) {
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    if (hint != nullptr) box->setToolTip(QString::fromLatin1(hint));
    return box;
}

inline QPushButton* Button(const char* name, const char* caption, const char* hint) {
    auto* button = new QPushButton(QString::fromLatin1(caption));
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    return button;
}

// A label whose mnemonic moves the focus to its buddy.
inline QLabel* Label(const char* name, const char* caption, QWidget* buddy) {
    auto* label = new QLabel(QString::fromLatin1(caption));
    label->setObjectName(QString::fromLatin1(name));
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

}  // namespace DialogWidgets
