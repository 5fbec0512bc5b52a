#pragma once
// A mail reader in a test: what it tells its owner is recorded, and the owner keeps every
// record it is handed unless the test says otherwise.
#include "mailstore/mime/MimeHost.h"
#include "mailstore/mime/vbMime.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>

inline const QString NoAnswer = QStringLiteral("Le serveur POP3 ne répond pas !");
inline const QString ConnectionLost = QStringLiteral("La connexion au serveur POP3 a été interrompue !");
inline const QString EndlessReply = QStringLiteral(
    "Le serveur POP3 a envoyé une réponse sans fin : la session est interrompue, les messages non relevés restent "
    "sur le serveur.");
inline const QString TlsStatus = QStringLiteral("Établissement de la connexion sécurisée (TLS)...");
inline const QString LineTooLong = QStringLiteral(
    "Le serveur POP3 a envoyé une ligne sans fin : la session est interrompue, les messages non relevés restent "
    "sur le serveur.");

// Runs the event loop until `done` holds or `ms` pass; true when it holds.
inline bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

class FakeHost : public MimeHost {
public:
    void EnvoieTOUT() override { ++closes; }
    void RemoveTrayIcon() override { tray += -1; }
    void UpdateTrayIcon(int picture) override
    {
        tray += picture;
        if (onTray)
            onTray();
    }
    int closes = 0;
    QList<int> tray;
    // The window's update of its tray lets events run.
    std::function<void()> onTray;
};

// A reader with everything it tells recorded.  By default the owner keeps every record.
class Session {
public:
    Session()
    {
        NewMailIconShown = false;
        mime.setReplyTimeout(60000);
        QObject::connect(&mime, &vbMime::Pop3Status, [this](const QString &s) { statuses += s; });
        QObject::connect(&mime, &vbMime::MimeFailed, [this](const QString &s) { failures += s; });
        QObject::connect(&mime, &vbMime::ReceivedSuccesful, [this] { ++successes; });
        QObject::connect(&mime, &vbMime::RecordsReady, [this] {
            ++handOvers;
            handed += mime.MailRecords;
            if (keep)
                keep();
            else
                mime.RecordsStored(QList<bool>(mime.MailRecords.size(), true));
        });
    }

    // Begins a session and returns once it is connected.
    void begin(int port, const QString &server = QStringLiteral("127.0.0.1")) { mime.GetMail("moi", "secret", server, port); }
    void receive(int port, const QString &server = QStringLiteral("127.0.0.1"))
    {
        begin(port, server);
        waitUntil([this] { return successes + failures.size() > 0; });
    }

    FakeHost host;
    vbMime mime{&host};
    QStringList statuses;
    QStringList failures;
    int successes = 0;
    int handOvers = 0;
    QList<MailRecord> handed;
    std::function<void()> keep;
};

