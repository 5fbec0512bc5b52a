#pragma once
// Storing what the mail reader received: one Mails row per record (folder marker "@"),
// one attachments row per named attachment.
//
// The server deletes only what the owner reports as kept, so a record counts as kept
// when its row and every attachment row are in the base, or when the base already holds
// that same message for the account: the same Message-ID and the same bytes
// (Mails.MessageKey), or in a row stored without the digest the same header. Messages that
// merely share the account, addresses, date, subject or Message-ID are all stored. A
// record the base refuses is rolled back whole and is not kept: it stays on the server
// for the next receive.
// A failure of the base itself (held, full) rolls the whole call back and stops the receive.
#include "mailstore/mime/MailRecord.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace ReceivedMail {

// Said when data.mdb stayed held by another program through the receive's wait, and when
// the disk is full: the receive stops, what is not stored stays on the server.
extern const QString BaseInUse;
extern const QString DiskIsFull;

// How long one receive may wait, in all, for a data.mdb that another program holds (10 s;
// tests shorten it). The window keeps processing events meanwhile.
int BaseWaitMs();
void SetBaseWaitMs(int ms);

struct StoreResult {
    QList<bool> kept;  // one per record, in order
    int stored = 0;    // new Mails rows
    int duplicates = 0;
    QStringList errors; // what the base said for the records it refused (not duplicates)
    // The rules whose folder is gone that took mail of this batch (into the inbox).
    QList<RuleWithoutFolder> rulesWithoutFolder;
    // The base cannot take more of this receive (held elsewhere, disk full, transaction
    // lost): nothing of these records is kept, and the receive stops.
    bool stop = false;
    bool anyReceived() const { return !kept.isEmpty(); }
};

// Stores the records under `account` (Mails.Owner) in one transaction. `now` dates the
// receipt and stands for a missing or invalid message date. `waitMs`, when given, is what
// is left of the receive's wait for a held base and is counted down; without it the call
// has BaseWaitMs() of its own. With `file`, the user's rules file the unsorted mail
// (FileUnsorted) in the same transaction, so that the batch is written once. Nothing is
// shown here.
StoreResult StoreRecords(zelto::db::Database &db, const QList<MailRecord> &records, const QString &account,
                         const QDateTime &now = QDateTime::currentDateTime(), int *waitMs = nullptr,
                         bool file = false);

// Runs `work` (statements that take data.mdb's lock) again while another program holds
// the base, processing events between tries, until it passes or `waitMs` is spent (then
// the last JetFileInUse error is thrown). Other errors pass through at once.
void WhileBaseHeld(zelto::db::Database &db, int &waitMs, const std::function<void()> &work);

// Tells the user about the refused records (one box per distinct failure).
void ReportFailures(const StoreResult &result);

// Stores the batches of a receive on a thread of its own, through a connection of its own
// to the base, so that the session receives the next messages meanwhile and the window
// keeps answering. One batch at a time; stored() follows on the owner's thread.
class BackgroundStore : public QObject {
    Q_OBJECT
public:
    explicit BackgroundStore(QObject *parent = nullptr);
    // Waits for the batch being stored: it is committed or rolled back whole.
    ~BackgroundStore() override;
    BackgroundStore(const BackgroundStore &) = delete;
    BackgroundStore &operator=(const BackgroundStore &) = delete;

    // StoreRecords into the base at `basePath`, with `waitMs` left of the receive's wait
    // for a held base. Not while busy().
    void start(const QString &basePath, QList<MailRecord> records, const QString &account, const QDateTime &now,
               int waitMs, bool file);
    bool busy() const { return thread_ != nullptr; }

signals:
    // `waitMs`: what is left of the receive's wait for a held base.
    void stored(const ReceivedMail::StoreResult &result, int waitMs);

private:
    class QThread *thread_ = nullptr;
    StoreResult result_;
    int waitMs_ = 0;
};

} // namespace ReceivedMail
