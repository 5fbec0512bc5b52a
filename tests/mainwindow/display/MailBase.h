#pragma once
// A mail database made from the program's template and brought up to date, as ZeltoMail
// opens it, with helpers to add messages.
#include "mailstore/db/MailDatabase.h"
#include "platform/db/Database.h"
#include "platform/db/Template.h"
#include "support/ScriptedDialogs.h"

#include <QDate>
#include <QFile>

inline QString makeMailBase()
{
    const QString path = zelto::testing::tempDir() + QStringLiteral("/data.mdb");
    zelto::db::createFromTemplate(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD) + QStringLiteral("/data.sys"), path);
    zelto::db::Database db(path);
    MailDatabase::upgrade(db, QStringLiteral("2024-01-01"));
    return path;
}

struct Mail {
    QString from = QStringLiteral("labo@example.org");
    QString date = QStringLiteral("2024/03/01 10:00:00");
    QString subject = QStringLiteral("Sujet");
    QString box = QStringLiteral("§");
    QVariant notRead = 0;
    QVariant priority;
    QString patient;
    QVariant size = 10;
};

inline qint64 addMail(zelto::db::Database &db, const Mail &m)
{
    db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box, NotRead, "
                           "Priority, Patient) VALUES ('Cabinet', 'moi', ?, ?, ?, 'Texte', ?, ?, ?, ?, ?)"),
            {m.from, m.date, m.subject, m.size, m.box, m.notRead, m.priority, m.patient});
    return db.lastInsertId();
}
