#pragma once
// ZeltoMail's main window receiving from POP3 servers on loopback: the accounts' servers
// are reached on the POP3 port 110 at addresses of their own in 127.0.0.0/8 (root may
// listen there), the connection is always up and the pauses between accounts are short.
#include "common/misc/Wait.h"
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/sockets/InetCheck.h"
#include "mainwindow/MainWindowFixture.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QSqlRecord>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>

namespace receiving {

inline const QString Done = QStringLiteral("Tous les comptes sélectionnés ont été relevés");

// The closing line of a receive: every account received, or those that were not named.
inline bool closing(const QString &line)
{
    return line == Done || line.startsWith(QStringLiteral("Relève incomplète : "));
}

// 127.N.M.host, the same N.M for the whole run and apart from other runs.
inline QString loopback(int host)
{
    static const int net = 20 + int(::getpid() % 200);
    static const int sub = int((::getpid() / 200) % 250) + 1;
    return QStringLiteral("127.%1.%2.%3").arg(net).arg(sub).arg(host);
}

class Online final : public InetCheck::ConnectionState {
public:
    bool connected() override { return true; }
    bool autodial(int) override { return true; }
};

// The two-second pauses between accounts, ten times faster.
class FastClock final : public Wait::Clock {
public:
    FastClock() { t.start(); }
    qint64 nowMs() override { return t.elapsed() * 10; }
    QElapsedTimer t;
};

class ReceivingWindow : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        InetCheck::SetConnectionState(std::make_shared<Online>());
        previousClock = Wait::setClock(&clock);
    }
    void TearDown() override
    {
        MainWindow::TearDown();
        Wait::setClock(previousClock);
        InetCheck::SetConnectionState(nullptr);
    }

    static void addAccount(frmMain &w, const QString &name, const QString &server, const QString &user,
                           const QString &password, bool deleteOnServer, bool synchro = true)
    {
        Accounts::Account a;
        a.Compte = name;
        a.smtpserver = QStringLiteral("smtp.cabinet.fr");
        a.pop3server = server;
        a.username = user;
        a.password = password;
        a.lastname = QStringLiteral("Dr Martin");
        a.Email = user + QStringLiteral("@cabinet.fr");
        a.DeleteMsg = deleteOnServer;
        a.Synchro = synchro;
        Accounts::Save(Conn, a);
        OwnAddresses = AccountEmailList();
        w.BuildAccountMenu();
    }

    static QStringList statusLines(frmMain &w)
    {
        QStringList lines;
        for (int i = 0; i < w.lstStatus->count(); ++i)
            lines.append(w.lstStatus->item(i)->text());
        return lines;
    }

    static qsizetype closingLines(frmMain &w)
    {
        const QStringList lines = statusLines(w);
        return std::count_if(lines.cbegin(), lines.cend(), closing);
    }

    // Runs a receive command and waits for its closing status line.
    static bool receive(frmMain &w, int index)
    {
        return received(w, index == 0, [&w, index] { w.mnuEmail_Click(index); });
    }
    // Runs `command`, which receives (all accounts: the status list is cleared first), and
    // waits for its closing status line.
    static bool received(frmMain &w, bool allAccounts, const std::function<void()> &command)
    {
        const qsizetype before = allAccounts ? 0 : closingLines(w);
        command();
        return QTest::qWaitFor([&] { return closingLines(w) > before && w.lvMessages->isEnabled(); }, 300000);
    }

    static QStringList subjects(const QString &where = QStringLiteral("1 = 1"))
    {
        QStringList out;
        for (const QSqlRecord &r : Conn.query("SELECT Subject FROM Mails WHERE " + where + " ORDER BY Subject"))
            out.append(r.value(0).toString());
        return out;
    }

    FastClock clock;
    Wait::Clock *previousClock = nullptr;
};

} // namespace receiving
