// ZeltoMail's window receiving a mailbox of fourteen messages of every shape a practice
// meets (results with fixed columns, a newsletter, scans of 10 and 25 MB, texts and pages of
// 8 MB, an enclosed message whose subject is 5 MB, a name and a subject of 1 MB, malformed
// and deeply nested mail, a thousand attachments, 100,000 recipients) from a local Dovecot:
// the time from the click until the messages are listed, and the window's longest wait
// meanwhile ("wait_ms"), from the click to a second after the list is shown; "own_wait_ms"
// is that wait less the time the window's thread stood ready for a processor another program
// held (LongestWait.h), the headline figure.
// Needs root, as Dovecot does.
#include "common/misc/Globals.h"
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/sockets/InetCheck.h"
#include "mainwindow/frmMain.h"
#include "LongestWait.h"
#include "MainWindowStart.h"
#include "support/DovecotServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const QString User = QStringLiteral("cabinet");
const QString Password = QStringLiteral("boite");
// The status line the window lists once every selected account has been received; the wait after
// the click ends only when this line is listed and the message list is enabled again.
const QString Done = QStringLiteral("Tous les comptes sélectionnés ont été relevés");

// Stays null when the run is not root or Dovecot fails to start, and BM_WindowReceive then skips
// with an error.
std::unique_ptr<zelto::testing::DovecotServer> server;
// The number of messages put in the mailbox; after each receive it must equal the rows in Mails,
// or the benchmark stops with an error.
int delivered = 0;

// A connection state that always reports the line as up and every dial as done, installed before
// the window starts so that its connection check never holds up the receive.
class Online final : public InetCheck::ConnectionState {
public:
    bool connected() override { return true; }
    bool autodial(int) override { return true; }
};

// Base64 cut into lines of 76 characters, each ended by CRLF. For 600 bytes: 800 characters, 10
// full lines and one of 40, so 822 bytes, which is what the reserve (800 + 10 × 2 + 2) allows.
QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// `n` fills both the minutes of the Date and the Message-ID, so each message is distinct (n = 3
// gives "10:03:00" and "<3.bench@…>"). `more` follows MIME-Version and must bring the remaining
// headers, the blank line and any body start.
QByteArray head(int n, const QByteArray &subject, const QByteArray &more = {})
{
    return "From: Laboratoire Central <labo@labo-central.fr>\r\nTo: Dr Martin <cabinet@cabinet.fr>\r\nSubject: " + subject
           + "\r\nDate: Tue, 05 Mar 2024 10:" + QByteArray::number(n).rightJustified(2, '0')
           + ":00 +0100\r\nMessage-ID: <" + QByteArray::number(n) + ".bench@labo-central.fr>\r\nMIME-Version: 1.0\r\n"
           + more;
}

// Bytes that stand in for a scan, the same for the same seed. The value repeats every 256 bytes
// through i × 131, and i / 4096 shifts it at each 4 KB step.
QByteArray scan(qsizetype bytes, char seed)
{
    QByteArray data(bytes, '\0');
    for (qsizetype i = 0; i < bytes; ++i)
        data[i] = char((i * 131 + seed + i / 4096) & 0xff);
    return data;
}

// A multipart/mixed with boundary "b": a short text part, then `data` in base64 as a PDF whose
// name is given as both name and filename.
QByteArray withAttachment(int n, const QByteArray &subject, const QByteArray &name, const QByteArray &data)
{
    return head(n, subject, "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; "
                            "charset=utf-8\r\n\r\nCi-joint le compte rendu.\r\n--b\r\nContent-Type: application/pdf; name=\""
                                + name + "\"\r\nContent-Disposition: attachment; filename=\"" + name
                                + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(data) + "--b--\r\n");
}

// Whole result lines are appended until the size reaches `bytes`, so the text can run up to one
// line past it. Each line holds UTF-8 signs and letters beyond Latin-1, and values that cycle from
// 100 to 119.
QByteArray resultLines(qsizetype bytes)
{
    QByteArray text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "GLYCEMIE A JEUN      " + QByteArray::number(100 + i % 20) + " g/l   (0,70 - 1,10)  \xe2\x89\xa5 5 \xc2\xb5g/l "
                "\xc5\x93" "d\xc3\xa8me \xc5\x81ukasz 25 \xe2\x82\xac\r\n";
    return text;
}

// The fourteen messages, in the order the server gives them.
QList<QByteArray> mailbox()
{
    QList<QByteArray> mails;
    int n = 0;
    // A laboratory's result with fixed columns.
    mails << head(++n, "=?utf-8?q?R=C3=A9sultats_=C5=93d=C3=A8me?=",
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
                 + resultLines(4000);
    // A newsletter of 250 KB.
    {
        QByteArray page = "<html><body><table width=\"100%\">";
        // Rows are added until the page reaches 250 KB; the closing tags come after.
        while (page.size() < 250 * 1024)
            page += "<tr><td style=\"font-family:Arial\"><p>Bonjour <b>docteur</b>, voici les <a href=\"https://labo.example/r\">"
                    "r&eacute;sultats</a> du jour.</p></td><td>1,02 g/l</td></tr>\r\n";
        mails << head(++n, "Lettre du laboratoire", "Content-Type: text/html; charset=utf-8\r\n\r\n") + page
                     + "</table></body></html>\r\n";
    }
    mails << withAttachment(++n, "Scanner thoracique", "scanner.pdf", scan(10 << 20, 1));
    mails << withAttachment(++n, "IRM du genou", "irm.pdf", scan(25 << 20, 2));
    // Texts and pages of 8 MB.
    mails << head(++n, "Historique des analyses",
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
                 + resultLines(8 << 20);
    {
        QByteArray page = "<html><body>";
        // The 8 MB text split at each line feed, each line put in a paragraph with its first 12
        // characters in bold.
        for (const QByteArray &line : resultLines(8 << 20).split('\n'))
            page += "<p><b>" + line.left(12) + "</b>" + line.mid(12) + "</p>\r\n";
        mails << head(++n, "Historique en page", "Content-Type: text/html; charset=utf-8\r\n\r\n") + page
                     + "</body></html>\r\n";
    }
    // An enclosed message whose subject is 5 MB.
    {
        QByteArray subject = "Sujet long";
        // The subject grows by folded lines, each started by CRLF and a space, until it reaches 5
        // MB, mixing encoded words with raw UTF-8.
        while (subject.size() < (5 << 20))
            subject += "\r\n =?utf-8?q?=C5=93d=C3=A8me_=E2=89=A5_5_=C2=B5g/l?= glyc\xc3\xa9mie 1,02 g/l";
        const QByteArray enclosed = "From: labo@labo-central.fr\r\nTo: cabinet@cabinet.fr\r\nSubject: " + subject
                                    + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                      "Corps du message joint\r\n";
        // The long subject sits in the header of the message carried as a message/rfc822 part, not
        // in the outer header.
        mails << head(++n, "Message joint", "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"
                                            "Content-Type: text/plain\r\n\r\nVoir le message joint.\r\n--m\r\n"
                                            "Content-Type: message/rfc822\r\n\r\n")
                     + enclosed + "--m--\r\n";
    }
    // A name and a subject of 1 MB.
    {
        QByteArray name;
        // The phrase is repeated until the name reaches 1 MB; the subject below is cut to exactly
        // 1 MB with left().
        while (name.size() < (1 << 20))
            name += "radio thorax oedeme 5 ug, cliche de face ";
        mails << withAttachment(++n, "Nom long", name + ".pdf", scan(20000, 3));
        mails << head(++n, name.left(1 << 20), "Content-Type: text/plain; charset=utf-8\r\n\r\n") + "Sujet long.\r\n";
    }
    // Malformed: a boundary that never closes, an unknown encoding, a charset nobody knows.
    mails << head(++n, "=?x-inconnu?b?bWFs?= form\xe9",
                  "Content-Type: multipart/mixed; boundary=\"jamais\"\r\n\r\n--jamais\r\nContent-Type: text/plain; "
                  "charset=x-inconnu\r\nContent-Transfer-Encoding: x-bizarre\r\n\r\n")
                 + resultLines(200000);
    // Containers two hundred deep.
    {
        QByteArray body, tail;
        // Level d opens with boundary "n<d>" and declares "n<d+1>" for its child, while its
        // closing line is put in front of the tail, so the closings run from the innermost out.
        // After d = 1 the tail is "--n1--", then "--n0--".
        for (int d = 0; d < 200; ++d) {
            body += "--n" + QByteArray::number(d) + "\r\nContent-Type: multipart/mixed; boundary=\"n"
                    + QByteArray::number(d + 1) + "\"\r\n\r\n";
            tail = "--n" + QByteArray::number(d) + "--\r\n" + tail;
        }
        body += "--n200\r\nContent-Type: text/plain\r\n\r\nAu fond.\r\n--n200--\r\n";
        mails << head(++n, "Profond", "Content-Type: multipart/mixed; boundary=\"n0\"\r\n\r\n") + body + tail;
    }
    // A thousand small attachments.
    {
        QByteArray body = "--p\r\nContent-Type: text/plain\r\n\r\nMille pieces.\r\n";
        // Each of the 1000 parts holds 600 bytes, seeded by its index so that no two are alike.
        for (int i = 0; i < 1000; ++i)
            body += "--p\r\nContent-Type: application/octet-stream; name=\"piece-" + QByteArray::number(i)
                    + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(scan(600, char(i)));
        mails << head(++n, "Mille pieces", "Content-Type: multipart/mixed; boundary=\"p\"\r\n\r\n") + body + "--p--\r\n";
    }
    // 100,000 recipients.
    {
        QByteArray to;
        // The addresses are joined by a comma and a folded line, so the To header spans 100,000
        // lines.
        for (int i = 0; i < 100000; ++i)
            to += (i ? ",\r\n " : "") + QByteArray("\"Patient ") + QByteArray::number(i) + "\" <patient." + QByteArray::number(i)
                  + "@labo.fr>";
        // Built without head(), so it has no MIME-Version and takes no number from n; 13 numbered
        // messages and this one make fourteen.
        mails << "From: Laboratoire <labo@labo-central.fr>\r\nTo: " + to
                     + "\r\nSubject: Information aux patients\r\nDate: Tue, 05 Mar 2024 11:00:00 +0100\r\n"
                       "Message-ID: <liste.bench@labo-central.fr>\r\n\r\nFermeture le 1er mai.\r\n";
    }
    // An ordinary mail in Windows-1252.
    mails << head(++n, "Rendez-vous", "Content-Type: text/plain; charset=windows-1252\r\n"
                                      "Content-Transfer-Encoding: 8bit\r\n\r\n")
                 + "Rendez-vous confirm\xe9 \x80 25, \x9c" "d\xe8me.\r\n";
    return mails;
}

// The texts of the window's status list, in order.
QStringList statusLines(frmMain &w)
{
    QStringList lines;
    for (int i = 0; i < w.lstStatus->count(); ++i)
        lines.append(w.lstStatus->item(i)->text());
    return lines;
}

void BM_WindowReceive(benchmark::State &state)
{
    if (!server) {
        state.SkipWithError("no Dovecot (run as root with dovecot-pop3d installed)");
        return;
    }
    frmMain &w = frmMain::instance();
    LongestWait longest;
    double wait = 0, own = 0;
    for (auto _ : state) {
        // Each receive finds the base without the mailbox's messages.
        Conn.exec(QStringLiteral("DELETE FROM attachments"));
        Conn.exec(QStringLiteral("DELETE FROM Mails"));
        // The status list is cleared so that the completion line of the run before cannot end this
        // wait at once; pending events are run before the clock starts.
        w.lstStatus->clear();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        longest.start();
        // Called as the receive menu item's click.
        w.mnuEmail_Click(0);
        // Runs the window's events, waiting up to 20 ms at a time, until the list is shown or ten
        // minutes have passed.
        while (!(statusLines(w).contains(Done) && w.lvMessages->isEnabled()) && clock.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // Only the time up to the list counts as the iteration's time; the second that follows
        // adds only to the waits.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // What follows the list: the newest message shown, the rules' lines.
        for (QElapsedTimer after; !after.isValid() || after.elapsed() < 1000;) {
            // The clock is started inside the loop, so the first pass runs events before the
            // second is counted.
            if (!after.isValid())
                after.start();
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        // Both waits keep the largest value over all iterations.
        wait = std::max(wait, longest.stop());
        own = std::max(own, longest.own());
        const int stored = Conn.scalar(QStringLiteral("SELECT count(*) FROM Mails")).toInt();
        // On a mismatch the status lines are printed so that the failing step can be seen.
        if (stored != delivered) {
            std::fprintf(stderr, "%s\n", qPrintable(statusLines(w).join(QLatin1Char('\n'))));
            state.SkipWithError("not every message was stored");
            return;
        }
    }
    state.counters["wait_ms"] = benchmark::Counter(wait);
    state.counters["own_wait_ms"] = benchmark::Counter(own);
}

} // namespace

// Manual time: each iteration reports the time set by SetIterationTime.
BENCHMARK(BM_WindowReceive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
ZELTO_BENCH_FIGURE("Receive: the window's longest wait", "BM_WindowReceive", "own_wait_ms", 250);

int main(int argc, char **argv)
{
    // The window's folders and base sit in a temporary directory that is removed when main
    // returns.
    QTemporaryDir home;
    useOwnFolders(home.path());
    // Set before QApplication is built, since the platform is chosen when the application starts;
    // no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installMainWindow(home.path());

    // Dovecot runs only as root; otherwise server stays null and the benchmark reports the skip.
    if (::geteuid() == 0) {
        // POP3 accounts use port 110: an address of this run's own.
        const QString address = QStringLiteral("127.%1.%2.110").arg(30 + ::getpid() % 200).arg(1 + ::getpid() / 200 % 250);
        server = std::make_unique<zelto::testing::DovecotServer>(
            QList<zelto::testing::DovecotServer::User>{{User, Password}}, address, 110);
        if (!server->error().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(server->error()));
            // With no server, the window still starts, and the benchmark skips.
            server.reset();
        } else {
            for (const QByteArray &m : mailbox()) {
                server->deliver(User, m);
                ++delivered;
            }
        }
    }
    // Installed before the window starts, so that every later connection check sees this state.
    InetCheck::SetConnectionState(std::make_shared<Online>());
    if (!startMainWindow()) {
        std::fprintf(stderr, "ZeltoMail did not start\n");
        return 1;
    }
    if (server) {
        Accounts::Account a;
        a.Compte = QStringLiteral("Cabinet");
        a.smtpserver = QStringLiteral("smtp.cabinet.fr");
        a.pop3server = server->address();
        a.username = User;
        a.password = Password;
        a.lastname = QStringLiteral("Dr Martin");
        a.Email = QStringLiteral("cabinet@cabinet.fr");
        // Messages are left on the server, so each iteration receives the same fourteen into the
        // emptied base.
        a.DeleteMsg = false;
        a.Synchro = true;
        Accounts::Save(Conn, a);
        // The own addresses are read again after the save, and the account menu is rebuilt to
        // include the new account.
        OwnAddresses = AccountEmailList();
        frmMain::instance().BuildAccountMenu();
    }
    const int status = runBenchmarks(argc, argv);
    // Dovecot is stopped before the application and the window are destroyed.
    server.reset();
    return status;
}
