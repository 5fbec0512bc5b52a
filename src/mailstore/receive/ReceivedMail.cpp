#include "mailstore/receive/ReceivedMail.h"

#include "common/misc/OperationFichier.h"
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/db/Statement.h"
#include "platform/error/VbError.h"

#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlRecord>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <sqlite3.h>

namespace ReceivedMail {

// A space that does not break stands before the colon, so that no line of the box starts with it.
const QString BaseInUse = QStringLiteral(
    "La base des messages est utilisée par un autre programme\u00A0: la réception est arrêtée et les messages non "
    "enregistrés restent sur le serveur. Fermez l'autre programme, puis relevez à nouveau le courrier.");
const QString DiskIsFull = QStringLiteral(
    "Le disque est plein\u00A0: la réception est arrêtée et les messages non enregistrés restent sur le serveur. "
    "Libérez de la place sur le disque, puis relevez à nouveau le courrier.");

namespace {

int baseWaitMs = 10000;

// How often a held base is tried again.
constexpr int RetryMs = 50;

const QString DateForm = QStringLiteral("yyyy/MM/dd HH:mm:ss");

// The message's own date when it is one, else the time of storing: the column is part of
// the unique index, so it always holds this one form. Checked by hand: parsing every
// message's date through QDateTime costs more than the rest of its storing.
QString storedDate(const QString &date, const QString &now)
{
    if (date.size() != 19)
        return now;
    const auto number = [&](qsizetype from, qsizetype length) {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            const char16_t c = date[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const bool form = date[4] == u'/' && date[7] == u'/' && date[10] == u' ' && date[13] == u':' && date[16] == u':';
    const int year = number(0, 4);
    if (!form || year < 1 || !QDate::isValid(year, number(5, 2), number(8, 2))
        || !QTime::isValid(number(11, 2), number(14, 2), number(17, 2)))
        return now;
    return date;
}

QString plainBody(const MailRecord &r)
{
    if (!r.Message.isEmpty() || r.HTMLMessage.isEmpty())
        return r.Message;
    try {
        return DecodeHtmlEntities(r.HTMLMessage);
    } catch (...) {
        return r.HTMLMessage;
    }
}

// What tells one message from another that shares its account, addresses, date and
// subject: its Message-ID with the digest of the whole message (some senders give one
// Message-ID to every message), else the digest alone.
QString messageKey(const MailRecord &r)
{
    const QString id = MailDatabase::MessageIdKey(r.Header);
    if (r.Digest.isEmpty())
        return id;
    const QString raw = QStringLiteral("raw:") + QString::fromLatin1(r.Digest);
    return id.isEmpty() ? raw : id + QLatin1Char(' ') + raw;
}

// Whether the connection is inside a transaction (SQLite drops one itself after some
// failures, a full disk among them).
bool inTransaction(zelto::db::Database &db)
{
    sqlite3 *handle = db.handle();
    return handle && !sqlite3_get_autocommit(handle);
}

// What the user reads when the base itself fails.
QString baseFailure(const zelto::VbError &e)
{
    if (e.number() == zelto::vberr::JetFileInUse)
        return BaseInUse;
    if (e.number() == zelto::vberr::DiskFull)
        return DiskIsFull;
    return e.description();
}

// The statements run for every record, prepared once per call.
struct Statements {
    explicit Statements(zelto::db::Database &db)
        : savepoint(db, QStringLiteral("SAVEPOINT mail")), release(db, QStringLiteral("RELEASE mail")),
          rollbackTo(db, QStringLiteral("ROLLBACK TO mail")),
          byKey(db, QStringLiteral("SELECT 1 FROM Mails WHERE Owner = ? AND MessageKey = ? LIMIT 1")),
          byHeader(db, QStringLiteral("SELECT Header FROM Mails WHERE Owner = ? AND MessageKey IN (?, '') "
                                      "AND +[To] = ? AND +[From] = ? AND +Subject = ?")),
          mail(db, QStringLiteral("INSERT INTO Mails (Owner, RecievedDate, [To], ToFull, [From], [Date], Size, "
                                  "Subject, Message, Priority, HTMLMessage, Header, Box, NotRead, MessageKey) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          attachment(db, QStringLiteral("INSERT INTO attachments (email, filename, filedata, contentid) VALUES (?, ?, ?, ?)"))
    {
    }
    zelto::db::Statement savepoint, release, rollbackTo, byKey, byHeader, mail, attachment;
};

// The same message is already stored for this account: the same key, or, in a row stored
// with the Message-ID alone or by an older program without a key, the same header. The
// date is left out, since a message without one is stored under the time of its first
// receipt. Both look-ups go through IdxMailsOwnerKey: the unary "+" (which keeps the
// columns' collation) keeps SQLite from reading every row of the sender through the
// unique index instead.
bool alreadyStored(Statements &st, const MailRecord &r, const QString &account, const QString &key)
{
    if (!key.isEmpty() && st.byKey.scalar({account, key}).isValid())
        return true;
    const QString idOnly = MailDatabase::MessageIdKey(r.Header);
    const zelto::db::Rows rows = st.byHeader.query({account, idOnly, r.To.left(255), r.From, r.Subject});
    for (const QSqlRecord &row : rows) {
        if (row.value(0).toString() == r.Header)
            return true;
    }
    return false;
}

void storeOne(zelto::db::Database &db, Statements &st, const MailRecord &r, const QString &account,
              const QDate &today, const QString &now, const QString &key)
{
    // A record the parser could not fill still reaches a folder the user sees.
    const QString box = r.Box.isEmpty() ? QStringLiteral("@") : r.Box;
    st.mail.exec({account, today, r.To.left(255), r.To, r.From, storedDate(r.Date, now), r.Size, r.Subject,
                  plainBody(r), int(r.Priority), r.HTMLMessage, r.Header, box, true, key});
    const qint64 id = db.lastInsertId();
    for (const MailAttachment &a : r.Attachments) {
        // No file is dropped for want of a name (one made only of what does not show).
        const QString name = OperationFichier::SafeFileName(a.Name);
        st.attachment.exec({id, name.isEmpty() ? QStringLiteral("piece-jointe") : name, vbMime::DecodeAttachment(a.Lines),
                            a.ContentId.isEmpty() ? QVariant() : QVariant(a.ContentId)});
    }
}

// Nothing of `count` records is kept, and the receive stops.
StoreResult stopped(qsizetype count, const zelto::VbError &e)
{
    StoreResult result;
    result.kept = QList<bool>(count, false);
    result.stop = true;
    result.errors.append(baseFailure(e));
    return result;
}

} // namespace

int BaseWaitMs()
{
    return baseWaitMs;
}

void SetBaseWaitMs(int ms)
{
    baseWaitMs = ms;
}

void WhileBaseHeld(zelto::db::Database &db, int &waitMs, const std::function<void()> &work)
{
    sqlite3 *handle = db.handle();
    for (;;) {
        // SQLite's own wait would block the window: each try fails at once instead.
        if (handle)
            sqlite3_busy_timeout(handle, 0);
        try {
            work();
            if (handle)
                sqlite3_busy_timeout(handle, db.busyWaitMs());
            return;
        } catch (const zelto::VbError &e) {
            if (handle)
                sqlite3_busy_timeout(handle, db.busyWaitMs());
            if (e.number() != zelto::vberr::JetFileInUse || waitMs <= 0)
                throw;
        }
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer::singleShot(std::min(waitMs, RetryMs), &loop, &QEventLoop::quit);
        loop.exec();
        waitMs -= int(std::max<qint64>(waited.elapsed(), 1));
    }
}

StoreResult StoreRecords(zelto::db::Database &db, const QList<MailRecord> &records, const QString &account,
                         const QDateTime &now, int *waitMs, bool file)
{
    StoreResult result;
    result.kept = QList<bool>(records.size(), false);
    if (records.isEmpty())
        return result;
    int ownWait = BaseWaitMs();
    int &wait = waitMs ? *waitMs : ownWait;
    const QString nowText = now.toString(DateForm);
    const QDate today = now.date();

    // The whole call stops: nothing of it is kept, and the transaction, if SQLite has not
    // already dropped it, is rolled back here so that no later statement runs outside it.
    const auto stop = [&](const zelto::VbError &e) {
        if (inTransaction(db)) {
            try {
                db.rollback();
            } catch (const zelto::VbError &) {
            }
        }
        StoreResult whole = stopped(records.size(), e);
        whole.errors = result.errors + whole.errors;
        return whole;
    };

    // One transaction for the records, one savepoint per message: a message is stored
    // whole or not at all, and nothing counts as kept before the commit. The write lock
    // is taken at the start, so that only the start and the commit can find the base held.
    const zelto::db::BulkWrite bulk(db);
    std::optional<Statements> st;
    try {
        WhileBaseHeld(db, wait, [&] { db.exec(QStringLiteral("BEGIN IMMEDIATE")); });
        // Prepared under the write lock, where reading the schema cannot wait.
        st.emplace(db);
    } catch (const zelto::VbError &e) {
        return stop(e);
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        try {
            st->savepoint.exec();
            const QString key = messageKey(records[i]);
            if (alreadyStored(*st, records[i], account, key)) {
                ++result.duplicates;
            } else {
                storeOne(db, *st, records[i], account, today, nowText, key);
                ++result.stored;
            }
            st->release.exec();
            result.kept[i] = true;
        } catch (const zelto::VbError &e) {
            // A full disk, or a failure after which SQLite dropped the transaction, ends
            // the store: the later messages must not be committed one by one.
            if (e.number() == zelto::vberr::DiskFull || e.number() == zelto::vberr::JetFileInUse
                || !inTransaction(db))
                return stop(e);
            // Any other refusal, the unique index's included, leaves the message on the
            // server: it is not the same message as one already stored.
            try {
                st->rollbackTo.exec();
                st->release.exec();
            } catch (const zelto::VbError &inner) {
                return stop(inner);
            }
            result.errors.append(e.description());
        }
    }
    st.reset();
    try {
        if (file)
            result.rulesWithoutFolder = FileUnsorted(db);
        WhileBaseHeld(db, wait, [&] { db.commit(); });
    } catch (const zelto::VbError &e) {
        return stop(e);
    }
    return result;
}

void ReportFailures(const StoreResult &result)
{
    QStringList seen;
    for (const QString &error : result.errors) {
        if (seen.contains(error))
            continue;
        seen.append(error);
        zelto::dialogs::msgBox(QStringLiteral("Erreur lors de la sauvegarde des E-Mails!\r\n") + error);
    }
}

BackgroundStore::BackgroundStore(QObject *parent) : QObject(parent) {}

BackgroundStore::~BackgroundStore()
{
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

void BackgroundStore::start(const QString &basePath, QList<MailRecord> records, const QString &account,
                            const QDateTime &now, int waitMs, bool file)
{
    Q_ASSERT(!thread_);
    waitMs_ = waitMs;
    thread_ = QThread::create([this, basePath, records = std::move(records), account, now, file]() mutable {
        try {
            // Qt SQL connections belong to the thread that opens them.
            zelto::db::Database db(basePath);
            result_ = StoreRecords(db, records, account, now, &waitMs_, file);
        } catch (const zelto::VbError &e) {
            result_ = stopped(records.size(), e);
        }
        records = {};
    });
    connect(thread_, &QThread::finished, this, [this] {
        thread_->wait();
        delete std::exchange(thread_, nullptr);
        emit stored(std::exchange(result_, {}), waitMs_);
    });
    thread_->start();
}

} // namespace ReceivedMail
