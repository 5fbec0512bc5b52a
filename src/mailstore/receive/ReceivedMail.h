#pragma once
// Storing what the mail reader received: one Mails row per record (folder marker "@"),
// one attachments row per named attachment.
//
// The server deletes only what the owner reports as kept, so a record counts as kept
// when its row and every attachment row are in the base, or when the base already holds
// that same message for the account: the same Message-ID, or without one the same bytes
// (Mails.MessageKey), or in a row stored without a key the same header. Messages that
// merely share the account, addresses, date and subject are all stored. A record the base
// refuses is rolled back whole and is not kept: it stays on the server for the next receive.
#include "mailstore/mime/MailRecord.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace ReceivedMail {

struct StoreResult {
    QList<bool> kept;  // one per record, in order
    int stored = 0;    // new Mails rows
    int duplicates = 0;
    QStringList errors; // what the base said for the records it refused (not duplicates)
    bool anyReceived() const { return !kept.isEmpty(); }
};

// Stores the records under `account` (Mails.Owner). `now` dates the receipt and stands
// for a missing or invalid message date. Nothing is shown here.
StoreResult StoreRecords(zelto::db::Database &db, const QList<MailRecord> &records, const QString &account,
                         const QDateTime &now = QDateTime::currentDateTime());

// Tells the user about the refused records (one box per distinct failure).
void ReportFailures(const StoreResult &result);

} // namespace ReceivedMail
