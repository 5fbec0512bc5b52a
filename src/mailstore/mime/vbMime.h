#pragma once
// The mail reader: fetches every message of one POP3 mailbox, parses each into a
// MailRecord, hands the records to its owner in batches as they arrive, and deletes on the
// server only the messages of a batch the owner kept, before fetching the next batch.  A
// message the server refuses to send is named in a status line and left there.  A session
// that fails (the server went away, a fault) still hands over, last, the messages that came
// whole before it tells the failure with MimeFailed.  It also carries the content decoders
// the suite uses.
//
// Text and bytes meet one way throughout: one byte per character through the Windows-1252
// codec, except raw 8-bit header text, read as UTF-8 when it is valid UTF-8.  Bare line
// feeds, and carriage returns in a message without line feeds, read as CR LF.  Decoded
// content is returned as bytes (QByteArray); header texts as QString.
#include "mailstore/mime/MailRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

class CSocket;
class MimeHost;

// Written by the parser: the last message this thread parsed carried the ZeltoCrypt subject tag.
extern thread_local bool IsZeltoCryptMessage;
// Set when the reader switched the tray icon to its new-mail picture; the main window
// clears it when the user opens a message.
extern bool NewMailIconShown;

// A Reply-To address holding this domain replaces the sender's address.
inline constexpr char ApicryptMailDomain[] = "apicrypt.org";

class vbMime : public QObject {
    Q_OBJECT
public:
    explicit vbMime(MimeHost *host = nullptr, QObject *parent = nullptr);
    ~vbMime() override;

    // --- POP3 session ---------------------------------------------------------------
    // Starts a session and returns once connected or when the connection wait is over;
    // the rest runs on socket events.  A port of 0 means 110, written back.
    // Before USER the server is asked for its capabilities: one that offers STLS is spoken
    // to over TLS only, its certificate checked against `server`, and gets no password when
    // TLS fails. One that offers no STLS (or knows no CAPA) gets the password in clear only
    // as the account's memory of it allows (setServerMemory).
    // A user name or password holding CR or LF is refused before connecting.
    void GetMail(const QString &user, const QString &password, const QString &server, int &port);

    // What the account remembers of its server, given before each GetMail. A server that
    // offered STLS once and offers none now is refused (STLS stripped from its answer is the
    // way to read the password): no password goes out. A server never seen with STLS gets
    // the password in clear only once the user accepted it, or when it is on this machine
    // (a loopback address, the password never on a network); otherwise the session ends
    // before USER with ClearLoginQuestion, for the owner to ask.
    enum class ServerMemory { Unknown = 0, OffersStls = 1, ClearAccepted = 2, ClearRefused = 3 };
    void setServerMemory(ServerMemory memory) { memory_ = memory; }
    // Whether the server at that address (dotted, as connected) is on this machine; by
    // default a loopback address. Tests put a server on loopback elsewhere; nullptr restores.
    static void SetLocalServerRule(std::function<bool(const QString &address)> rule);

    // The session's connection is still open (the server has not closed it yet).
    bool ConnectionOpen() const;

    bool DelMail() const { return delMail_; }
    void setDelMail(bool on) { delMail_ = on; }

    // The owner's answer to RecordsReady: kept[i] tells that MailRecords[i] is stored
    // (a duplicate of a stored message counts as kept).  Only kept messages are deleted
    // on the server.  With `goOn` false the session ends after those deletions and the
    // rest of the mailbox stays on the server.  May be called inside the RecordsReady
    // handler or later; the batch is dropped then.  Until it comes the session receives
    // the next messages (while the two batches stay within the byte limit), and hands
    // over no other batch.
    void RecordsStored(const QList<bool> &kept, bool goOn = true);

    // The batch handed over, until the owner answers: one record per message,
    // MailNumbers[i] the server's number of MailRecords[i].  An owner that answers later
    // may take the records in its RecordsReady handler.
    QList<MailRecord> MailRecords;
    QList<int> MailNumbers;
    // One text per message the server refused to send in this session (left there).
    QStringList Refusals;
    void ClearMails()
    {
        MailRecords.clear();
        MailNumbers.clear();
    }

    // A batch is handed over once it holds this many messages or bytes (raw), or at the
    // last message.
    void setBatchLimits(int messages, qsizetype bytes)
    {
        batchMessages_ = messages;
        batchBytes_ = bytes;
    }

    // Time limits of the session, in milliseconds (tests shorten them).
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
    // A reply that has lasted `ms` must have brought at least `bytes` within its last `ms`
    // (on the program's clock, Wait::clock), or the session ends: a slow but steady link
    // always does (56 kbit/s brings 1.2 MB in three minutes), a server that sends a little
    // now and then never does, and the reply timer does not catch it. By default three
    // minutes and 90 KB, 4 kbit/s.
    void setProgressFloor(int ms, qsizetype bytes)
    {
        progressWindowMs_ = ms;
        progressFloorBytes_ = bytes;
    }
    // The largest message taken, whatever size the server announces: a larger one is left
    // on the server, named (announced larger) or ending the session (found larger).
    void setMessageCeiling(qint64 bytes) { messageCeiling_ = bytes; }

    // --- Parser ---------------------------------------------------------------------
    // Thread-safe: a session parses the messages it receives one after another on a thread
    // of its own, while it asks for the next ones.
    static void ParseMail(QByteArrayView raw, MailRecord &record);
    // Called on the parsing thread before a session parses a message (tests and the test
    // automation hold or watch it there). Not while a session runs.
    static void SetParseHook(std::function<void()> hook);
    // The decoded body of a message or of one MIME part (header lines, an empty line,
    // the body), chosen by its Content-Transfer-Encoding.
    static QByteArray DecodeAttachment(QByteArrayView lines);
    // True for a page with nothing to read: no text outside its tags and no picture. Such
    // a page never stands for a message whose text says something.
    static bool ShowsNothing(QStringView html);

    // --- Content decoders -------------------------------------------------------------
    static QByteArray Decode(QByteArrayView base64Text);
    static void DecodeToFile(QByteArrayView base64Text, const QString &fileName);
    static void DecodeFile(const QString &inputFile, const QString &outputFile);
    // Writes the text (zelto::textFileBytes: Windows-1252, else UTF-8 with its byte order mark)
    // or the bytes as the whole file.  A name the
    // system refuses asks the user for another one, which replaces `fileName`; an empty
    // answer leaves `fileName` empty and writes nothing, as does an answer that `allowed`
    // refuses (the checks the first name passed).  Other failures show "Erreur".
    static void SaveStr2File(const QString &text, QString &fileName);
    static void SaveStr2File(const QByteArray &bytes, QString &fileName,
                             const std::function<bool(const QString &)> &allowed = {});
    static void StringToByteArray(const QString &text, QByteArray &bytes);
    static QString ByteArrayToString(const QByteArray &bytes);
    static QString StringArrayToString(const QStringList &lines);
    // uuencoded lines, with or without their "begin" and "end" lines.
    static QByteArray DecodeUUE(QByteArrayView text);
    // Quoted-printable with its own line breaks; "=" at a line's end joins the lines.
    static QByteArray DecodeQP(QByteArrayView text);
    // A header text with its encoded words decoded (Q and B; UTF-8 words as UTF-8, any
    // other character set one byte per character).
    static QString DecodeIso(const QString &text);
    // Trims `date` in place; returns it as "yyyy/mm/dd hh:mm:ss", or when it is not a
    // date, the shortened text followed by " 00:00:00-".
    static QString DecodeDate(QString &date);

signals:
    void Pop3Status(const QString &text);
    void MimeFailed(const QString &text);
    // A batch of messages is received and parsed into MailRecords: store them, then
    // answer with RecordsStored.
    void RecordsReady();
    // The server acknowledged QUIT after a complete session.
    void ReceivedSuccesful();
    // The server offers STLS: the account remembers it from now on (ServerMemory::OffersStls).
    void StlsOffered();
    // The server offered STLS before and offers none now: the session ends (MimeFailed
    // follows) with no password sent, for the owner to tell the user on every road.
    void StlsWithdrawn();
    // A server never seen with STLS offers none and the user has not answered: the session
    // ends (MimeFailed follows) with no password sent, for the owner to ask the user whether
    // the password may go in clear, and to receive again.
    void ClearLoginQuestion();

private:
    enum State { Greeting = 0, UserSent = 1, PassSent = 2, StatSent = 3, Receiving = 4, Deleting = 5,
                 Quitting = 6, AwaitingStore = 7, Idle = 8, CapaSent = 9, StlsSent = 10, TlsHandshake = 11,
                 ListSent = 12, SizesSent = 13, AwaitingParse = 14, Ending = 15, NoopSent = 16 };
    struct Parse;

    void Pop3sck_OnConnect();
    void Pop3sck_OnDataArrival();
    bool awaitingReply() const;
    void Pop3sck_OnClose();
    void Pop3sck_OnError(int number, const QString &description);
    void Pop3sck_OnTlsReady();
    void Pop3sck_OnTlsFailed(int reason, const QString &detail);

    bool WaitForFlag(const bool &flag, int milliseconds, bool raiseTimeout);
    void ConnectTimeout();
    // Sends a command and awaits its reply (timers, pace).
    void send(const QByteArray &command);
    // Sends a command only; false when the session failed.
    bool write(const QByteArray &command);
    void handleReply(const QByteArray &line);
    // A reply was read whole and `rest` came after it: the next reply's when more was asked,
    // else bytes nothing asked for, which end the session (false).
    bool replyRead(QByteArrayView rest);
    // The server sent what nothing asked for: its next replies would be read as the answers
    // to other commands. What was received since the last check stays on the server, and
    // nothing more goes out.
    void outOfStep();
    // A round trip before a batch is handed over: its reply must be the next line, so that
    // nothing unasked came with the messages of the batch.
    void checkInStep();
    void handleCapabilities(const QByteArray &reply);
    void clearLogin();
    void sendUser();
    void failTls(const QString &reason);
    void newMessage();
    void handleData(QByteArray chunk);
    void handleMessageData(QByteArray chunk);
    void messageComplete(qsizetype length);
    void askAhead();
    void receiveAhead();
    void tellRefusal(qint64 size);
    void showNewMail();
    void deliverParsed();
    void messageParsed(Parse &parse);
    void messageRefused(const QByteArray &reply);
    void handleListReply(const QByteArray &reply);
    void handleSizes();
    void startReceiving();
    qint64 announcedSize() const;
    bool announcedTooLarge(int n) const;
    void passOverTooLarge();
    void nextCommand();
    void dropGathered();
    void awaitStore();
    void handOver();
    void sendNextRetr();
    void lineTooLong();
    // The session cannot go on and no command goes out any more: the messages that came
    // whole are parsed and handed over (never deleted), then `text` is told.
    void endSession(const QString &text, const QString &status);
    void finishEnding();
    // Hands the batch gathered to the owner, who answers with RecordsStored.
    void passGathered();
    // Ends the session and closes the connection; `status` is the step's last status line
    // (empty: none).
    void fail(const QString &text, const QString &status = QString());
    void replyTimedOut();
    void stopTimers();
    // A command went out: its reply's pace is measured from now.
    void progressMade();
    // After bytes of a reply that is still under way: ends the session when the last
    // stretch of the progress window brought less than the floor.
    void checkPace();
    void awaitParse();
    // "Tous les mails reçus !" once the last message is received and parsed.
    void sayAllReceived();

    MimeHost *host_;
    CSocket *Pop3sck;
    int state_ = Idle;
    QString server_;
    QString user_;
    QString password_;
    bool delMail_ = false;
    bool connected_ = false;
    bool connectFailed_ = false;
    int count_ = 0;
    int current_ = 0;
    bool goOn_ = true;          // the owner lets the session fetch the rest
    QByteArray refusal_;        // the server's answer to the RETR it refused
    int listedCount_ = 0;       // the message count of STAT, before any cap
    qint64 mailboxBytes_ = -1;  // the size STAT gave the mailbox (-1: none)
    QList<qint64> sizes_;       // each message's size from LIST (-1: not listed)
    bool sizesStarted_ = false; // the status line of LIST is read
    qsizetype sizeLines_ = 0;   // lines of LIST read
    qsizetype statusEnd_ = 0;   // past the status line of the reply to RETR, once read
    QList<MailRecord> gathered_; // the next batch, being received
    QList<int> gatheredNumbers_;
    qsizetype batchSize_ = 0;   // raw bytes of the batch being gathered
    qsizetype handedBytes_ = 0; // raw bytes of the batch handed over
    bool storePending_ = false; // the owner has not answered for the batch handed over
    int batchMessages_ = 250;
    qsizetype batchBytes_ = 16 * 1024 * 1024;
    quint64 gathering_ = 0;  // counts the drops of the batch gathered: a parse of a dropped one is dropped
    int inParse_ = 0;        // messages of the batch being gathered not parsed yet
    bool allReceivedSaid_ = false;
    bool pipelining_ = false; // the server takes commands ahead of their replies
    ServerMemory memory_ = ServerMemory::Unknown;
    bool cut_ = false;        // a command could not go out: the server has gone
    QString endText_;         // the failure told once the session has ended
    QString endStatus_;
    bool closedWhileEnding_ = false; // the close came before the failure was told
    // The server left (closed, or the socket failed with leftText_) while a read let events
    // run: the session ends once that read has taken what came before.
    enum class Left { No, Closed, Failed };
    Left leftWhileReading_ = Left::No;
    QString leftText_;
    int asked_ = 0;           // the last message asked for; those after current_ were asked ahead
    static constexpr int MaxAhead = 8;
    QByteArray unread_;      // received and not yet read, in order (replies asked for ahead)
    bool reading_ = false;   // a read is under way lower in the stack
    int outstanding_ = 0;    // replies awaited: the greeting, then each command sent, until read whole
    bool unaskedWhileReading_ = false; // bytes came with no reply awaited while a read let events run
    QByteArray buffer_;      // the reply being received (a message: its status line)
    static constexpr qsizetype MessageBlock = 4 * 1024 * 1024;
    QList<QByteArray> blocks_; // the message being received, after its status line
    qsizetype messageBytes_ = 0; // its bytes received
    QByteArray tail_;        // its last three bytes, where its end may begin
    QByteArray head_;        // its first bytes, where a status line read as text would stand
    QList<int> toDelete_;    // message numbers to delete, in order
    int deleteIndex_ = 0;
    QTimer replyTimer_;
    int connectTimeoutMs_ = 30000;
    int replyTimeoutMs_ = 60000;
    int progressWindowMs_ = 3 * 60 * 1000;
    qsizetype progressFloorBytes_ = 90 * 1024;
    struct Pace {
        qint64 ms;    // on the program's clock
        qint64 bytes; // of the reply, received by then
    };
    QList<Pace> pace_;       // the reply's readings over the last progress window, oldest first
    qint64 replyBytes_ = 0;  // of the reply under way
    quint64 replyStarts_ = 0; // counts the replies awaited
    qint64 messageCeiling_ = 256 * 1024 * 1024;
    // One worker: messages are parsed in the order they came, and no thread is started
    // for each.
    QThreadPool parser_;
    std::mutex parsedLock_;                 // guards the two below, filled by the parsing thread
    QList<std::shared_ptr<Parse>> parsed_;  // parsed, in order, not yet taken by the session
    bool parsedPosted_ = false;             // their delivery is on its way
};
