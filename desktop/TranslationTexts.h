// The desktop's translatable message texts: one text per key, built-in English until a
// language file replaces it.
#pragma once

#include <QHash>
#include <QString>

class TTranslationTexts {
public:
    // Adds a key with its built-in text (replacing an earlier one).
    void Register(const QString& key, const QString& builtInText) { texts_[key] = builtInText; }
    // A language file's text for a key.
    void Replace(const QString& key, const QString& text) { texts_[key] = text; }
    // The current text of a key; an unknown key gives the key itself, so a gap shows.
    QString Text(const QString& key) const { return texts_.value(key, key); }
    bool Contains(const QString& key) const { return texts_.contains(key); }
    int Count() const { return static_cast<int>(texts_.size()); }

private:
    QHash<QString, QString> texts_;
};

// Registers every key of the desktop and its dialogs with its built-in English text.
void RegisterBuiltInTexts(TTranslationTexts& texts);
