#pragma once
// The per-user settings store: string values addressed by application, section and key.
//
// One INI-like file per application, <config>/zelto/<application>.ini, where <config> is
// $XDG_CONFIG_HOME (when absolute) or ~/.config; folder 0700, files 0600. Application,
// section and key names match without regard to case and keep the spelling of their first
// use; any character survives in them ("/", "\", "=", "[", blanks, accents, line breaks).
// Every call reads the file afresh, so a value saved by another program is seen at once;
// changes are made under a lock on the file and replace it atomically.
#include <QList>
#include <QPair>
#include <QString>

namespace zelto::settings {

// The value, or def when the application, section or key is missing.
QString getSetting(const QString &app, const QString &section, const QString &key, const QString &def = {});

// Stores the value, creating the application, section and key as needed.
// Throws VbError 5 when app, section or key is empty, and the errno-mapped error when
// the file cannot be written.
void saveSetting(const QString &app, const QString &section, const QString &key, const QString &value);

// Deletes the whole application (no section and no key), a section (no key) or one key.
// Deleting something that does not exist is not an error here; a key without a section
// deletes nothing. Throws VbError 5 for an empty app, and the errno-mapped error when the
// file cannot be written.
void deleteSetting(const QString &app, const QString &section = {}, const QString &key = {});

// Every key of the section with its value, in the order they were first stored;
// empty when the application or section is missing.
QList<QPair<QString, QString>> getAllSettings(const QString &app, const QString &section);

// Saves made on this thread while a batch is open (deletes of a section or a key too) are
// held back and seen by the reads of this thread; commit() writes them, each
// application's file in one change. A batch dropped without commit() writes nothing, so a
// window that fails half-way through saving its choices leaves the stored ones whole.
// commit() throws as saveSetting does; nothing of that application is then written.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
    void commit();

    struct Change;

private:
    QList<Change> *outer_;
    QList<Change> changes_;
};

} // namespace zelto::settings
