/*
 * Builds a main window for the practice tests whose account points at a fresh HPRIM folder, and
 * seeds the Mails and attachments tables with laboratory results in several forms: a plain HPRIM
 * body, a received MIME mail, an RTF attachment encrypted with a password, and an
 * ApiCrypt-armoured note with an archive of files. Each seeding helper returns the new row's id,
 * which show() selects in the message list before waiting for the window to report it as current.
 * Dialogs are answered ahead of time through scriptedDialogs, so those answers must be queued
 * before the action that opens them. installApicrypt must run before armour or addApicrypt, which
 * both read the folder it sets.
 */
#pragma once
// ZeltoMail's main window with its practice commands, an HPRIM folder, and the ways a
// laboratory's results reach it: a received mail, an encrypted message.
#include "crypt/ApiCrypt.h"
#include "crypt/EnCryptX.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/display/MessageListModel.h"
#include "mainwindow/practice/PracticeMainWindow.h"
#include "practice/PracticeFixture.h"
#include "platform/text/Cp1252.h"
#include "practice/windows/frmHPRIM.h"
#include "support/FakeApicrypt.h"
#include "support/ScriptedDialogs.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using zelto::testing::scriptedDialogs;

class PracticeMainWindow : public MainWindow {
protected:
    // Each call gets a new HPRIM folder from freshDir and writes both settings before start()
    // creates the window; ConnectMainWindow is applied to that window before it is returned.
    frmMain &startWith(bool autoExport)
    {
        hprim = practice_test::freshDir("hprimfolder");
        setting("Account", "HPRIMPath", hprim);
        setting("Account", "AutoExport", autoExport ? QStringLiteral("1") : QStringLiteral("0"));
        frmMain &w = start();
        practice::ConnectMainWindow(w);
        return w;
    }
    // Inserts one HPRIM result with a single result line and the *FIN terminator, lines joined by
    // CRLF and HPRIMExported 0; NotRead is -1 when unread and 0 otherwise, and the new row's id is
    // returned.
    static qint64 addResult(bool unread)
    {
        QStringList lines = practice_test::header("Dupont", "Jean", "05/11/1962");
        lines << "Glycemie 1,02 g/l" << "*FIN";
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, "
                                 "Size, Box, NotRead, Priority, HPRIMExported) VALUES ('Cabinet', 'moi', 'labo@x', "
                                 "'2024/03/07 10:15:00', 'Resultats', ?, '', 'From: labo@x', 12, '§', ?, 3, 0)"),
                  {lines.join(QStringLiteral("\r\n")), unread ? -1 : 0});
        return Conn.lastInsertId();
    }
    // The matching window of each of the message's `results`, then the export's notice.
    static void answerMatchingAndNotice(qsizetype results = 1)
    {
        // Answers are queued in order: one frmHPRIM per result, each pressing Command1, then a
        // single acceptance of frmAfficheMessage.
        for (qsizetype k = 0; k < results; ++k)
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [](QDialog *d) {
                static_cast<frmHPRIM *>(d)->Command1_Click();
                return QDialog::Accepted;
            });
        scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [](QDialog *) { return QDialog::Accepted; });
    }
    zelto::db::Rows results() const
    {
        // Resultat.mdb is appended directly to hprim, with no separator added here.
        return practice_test::rows(hprim + QStringLiteral("Resultat.mdb"), QStringLiteral("SELECT * FROM RESULTAT"));
    }
    // A laboratory's mail of tests/fixtures/mime, received: parsed and stored as the receive does.
    static qint64 receive(const char *fixture)
    {
        // ZELTO_FIXTURES_DIR is a string literal joined at compile time with "/mime/"; a fixture
        // that fails to open fails the test but still reaches receiveMail, with empty bytes.
        QFile f(QStringLiteral(ZELTO_FIXTURES_DIR "/mime/") + QLatin1String(fixture));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fixture;
        return receiveMail(f.readAll());
    }
    static qint64 receiveMail(const QByteArray &mail)
    {
        MailRecord r;
        vbMime::ParseMail(mail, r);
        // One record is stored; kept.value(0) is false both when it was refused and when kept is
        // empty, so either case fails the expectation.
        EXPECT_TRUE(ReceivedMail::StoreRecords(Conn, {r}, QStringLiteral("Cabinet"), QDateTime::currentDateTime(), nullptr, true)
                        .kept.value(0));
        // The new id is read as the largest id in Mails, which is the stored mail only if no row
        // was inserted after it.
        return Conn.scalar(QStringLiteral("SELECT max(id) FROM Mails")).toLongLong();
    }
    // A ZeltoCrypt message whose body is the RTF `body`, encrypted with "secret", the answer
    // to the password's question given.
    static qint64 addEncrypted(QByteArray body, const QString &from, const QString &date)
    {
        // The body is encrypted in place, so the attachment stored below holds the encrypted
        // bytes, not the RTF.
        EnCryptX().EncryptByte(body, QStringLiteral("secret"));
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, "
                                 "Size, Box, NotRead, Priority, HPRIMExported) VALUES ('Cabinet', 'moi', ?, ?, "
                                 "'Bilan [ZeltoCrypt]', 'Message crypté (ZeltoCrypt)', '', 'From: x', 12, '§', 0, 3, 0)"),
                  {from, date});
        const qint64 id = Conn.lastInsertId();
        Conn.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, 'ZeltoCrypt.rtf', ?)"),
                  {id, body});
        // The password dialog is answered in advance: the password is typed, OK is clicked, and
        // the dialog's own result is returned rather than a fixed Accepted.
        scriptedDialogs().answerDialog(QStringLiteral("frmPassword"), [](QDialog *d) {
            d->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
            d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            return d->result();
        });
        return id;
    }

    // An Apicrypt installation of the stand-in, for the user "dupont", as the mail client's.
    void installApicrypt()
    {
        // The folder is recorded both here and in the globals ApicryptFolder and ApicryptUserId;
        // ASSERT_NO_FATAL_FAILURE ends only this helper on failure, not the calling test.
        apicrypt = zelto::testing::tempDir() + QStringLiteral("/Apicrypt");
        ASSERT_NO_FATAL_FAILURE(zelto::testing::makeFakeApicrypt(apicrypt, QStringLiteral("dupont.125")));
        ApicryptFolder = apicrypt;
        ApicryptUserId = QStringLiteral("dupont");
    }
    // `plain` encrypted for "dupont" as a text (the body) or as the file `name`.
    QByteArray armour(const QString &name, const QByteArray &plain, bool text) const
    {
        // The plain bytes are written to a file named `name` in the temp dir; the library writes
        // name.out beside it, and those bytes are read back as the result.
        const ApiCrypt::Library &lib = ApiCrypt::LoadDllApi(apicrypt + QLatin1Char('/'));
        const QString in = zelto::testing::tempDir() + QLatin1Char('/') + name;
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plain);
        f.close();
        const QByteArray out = QFile::encodeName(in + QStringLiteral(".out"));
        const QByteArray folder = QFile::encodeName(apicrypt + QLatin1Char('/'));
        // Text mode uses APICcrypter3 with a sender address, file mode uses
        // APICrypterPieceJointe2; either must return 0.
        const int rc = text ? lib.APICcrypter3(QFile::encodeName(in), out, "dupont", folder, "moi@x.org", "", "", 0)
                            : lib.APICrypterPieceJointe2(QFile::encodeName(in), out, "dupont", folder, "moi", 0, 0);
        EXPECT_EQ(rc, 0);
        QFile armoured(in + QStringLiteral(".out"));
        EXPECT_TRUE(armoured.open(QIODevice::ReadOnly));
        return armoured.readAll();
    }
    // An Apicrypt message: its note, and its files in one archive.
    qint64 addApicrypt(const QString &note, const QList<std::pair<QString, QByteArray>> &files,
                       const QString &date = QStringLiteral("2024/03/07 10:15:00")) const
    {
        QByteArray archive;
        // Each file is armoured separately, and the armoured outputs are concatenated into the
        // single archive attachment.
        for (const auto &[name, bytes] : files)
            archive += armour(name, bytes, false);
        // The note goes to ANSI before armouring, and the armoured text comes back from ANSI to be
        // stored as the message body.
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, "
                                 "Size, Box, NotRead, Priority, HPRIMExported) VALUES ('Cabinet', 'moi', 'labo@x', "
                                 "?, 'Resultats', ?, '', 'From: labo@x', 12, '§', 0, 3, 0)"),
                  {date, zelto::fromAnsi(armour(QStringLiteral("corps.txt"), zelto::toAnsi(note), true))});
        const qint64 id = Conn.lastInsertId();
        Conn.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, 'resultats.apz', ?)"),
                  {id, archive});
        return id;
    }

    static void show(frmMain &w, qint64 id)
    {
        // Shows the inbox view, selects column 1 of the message's row, and waits up to 60 s for
        // CurrentMessageId to equal the id as a string.
        w.ShowMail(QStringLiteral("Inbox1-"));
        w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(id), 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentMessageId == QString::number(id); }, 60000));
    }
    // Set by startWith.
    QString hprim;
    // Set by installApicrypt and read by armour.
    QString apicrypt;
};

