// Sending through a real SMTP server on loopback: one message at once, the whole outbox,
// and the filing of what was sent.
#include "ComposerFixture.h"
#include "platform/text/Charsets.h"
#include "platform/textcontrol/TextControl.h"
#include "support/BaseHolder.h"
#include "support/HtmlPartText.h"
#include "support/PythonEmail.h"
#include "support/RealBoxes.h"
#include "support/ScriptedPeer.h"
#include "support/TestServers.h"

#include <QJsonArray>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

using namespace composer_test;
using namespace zelto::dialogs;

namespace {

class Send : public Composer {
protected:
    void SetUp() override
    {
        Composer::SetUp();
        if (!smtp.start())
            ZELTO_SERVER_MISSING("aiosmtpd could not be started");
    }

    void queueRow(const QString &to, const QString &subject, const QString &compte, int priority = 3,
                  const QString &message = QStringLiteral("texte"), const QString &html = QStringLiteral("<p>html</p>"))
    {
        zelto::db::Database db;
        createMailDatabase(db);
        db.exec(QStringLiteral("INSERT INTO OutBox ([To], [From], CCLong, CCILong, Subject, Message, HTMLMessage, "
                               "Attachements, [Date], Priority, Compte) VALUES (?, ?, ' ', '', ?, ?, ?, '', ?, ?, ?)"),
                {to, to, subject, message, html, QDateTime::currentDateTime(), priority, compte});
    }

    // A file in the program's working-copy folder.
    QString workingCopy()
    {
        const QString path = program + QStringLiteral("/PJ/1_5/copie.pdf");
        writeAll(path, "pdf");
        return path;
    }

    static QByteArray header(const QByteArray &message, const QByteArray &name)
    {
        const QRegularExpression re(QStringLiteral("(?m)^") + QString::fromLatin1(name) + QStringLiteral(": ([^\\r\\n]*)"));
        return re.match(QString::fromLatin1(message)).captured(1).toLatin1();
    }

    // Starts the program as main() does, its first activation coming from the event loop,
    // and returns once that activation is over.
    frmMail &startFromTheLoop(const QString &commandLine)
    {
        frmMail *w = nullptr;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            w = &start(commandLine);
            loop.quit();
        });
        loop.exec();
        return *w;
    }
    // The program closes as its closing delay ends, once nothing holds it.
    void closeOnTime(frmMail &w)
    {
        ASSERT_TRUE(w.Timer1.isActive());
        w.Timer1_Timer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(frmMail::isLoaded());
    }
    // The next case's start: no message and no account left by the one before.
    void startAfresh()
    {
        if (QFile::exists(data + QStringLiteral("data.mdb"))) {
            zelto::db::Database db(data + QStringLiteral("data.mdb"));
            db.exec(QStringLiteral("DELETE FROM OutBox"));
            db.exec(QStringLiteral("DELETE FROM Accounts"));
        }
        ActivationDone = CloseAfterSend = false;
        endCodes.clear();
    }

    SmtpServer smtp;
};

TEST_F(Send, MessageSentAtOnceIsFiledIntoSent)
{
    addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
    setting("Account", "SendOut", QStringLiteral("0"));
    frmMail &w = start(QStringLiteral("NEW"));
    w.txtTo->setEditText(QStringLiteral("labo@analyses.fr"));
    w.txtBcc->setText(QStringLiteral("sec@cabinet.fr"));
    w.txtSubject->setText(QStringLiteral("Demande"));
    w.rtfMail->setText(QStringLiteral("Merci de me faxer le bilan."));
    w.Command1[0]->click();

    EXPECT_TRUE(outbox().isEmpty());
    const zelto::db::Rows filed = sent();
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed[0].value("To").toString(), QStringLiteral("labo@analyses.fr"));
    EXPECT_EQ(filed[0].value("From").toString(), QStringLiteral("labo@analyses.fr"));
    EXPECT_EQ(filed[0].value("CCLong").toString(), QStringLiteral("sec@cabinet.fr "));
    EXPECT_EQ(filed[0].value("Subject").toString(), QStringLiteral("Demande"));
    EXPECT_EQ(filed[0].value("Message").toString(), QStringLiteral("Merci de me faxer le bilan."));
    EXPECT_EQ(filed[0].value("Priority").toInt(), 3);
    EXPECT_EQ(filed[0].value("Compte").toString(), QStringLiteral("Cabinet"));
    EXPECT_EQ(filed[0].value("Sent").toInt(), 0);

    const QList<QByteArray> mails = smtp.messages(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(header(mails[0], "Subject"), QByteArray("Demande"));
    EXPECT_EQ(header(mails[0], "X-RcptTo"), QByteArray("labo@analyses.fr, sec@cabinet.fr"));
    EXPECT_TRUE(header(mails[0], "From").contains("<dr@cabinet.fr>"));
    EXPECT_TRUE(mails[0].contains("Merci de me faxer le bilan."));

    EXPECT_EQ(w.lblProgress->text(), QStringLiteral("Envoi réussi!"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1 Messages envoyés en \\d+,\\d secondes\\.$"))
                    .match(w.lblTime->text())
                    .hasMatch())
        << w.lblTime->text().toStdString();
    EXPECT_TRUE(w.txtTo->currentText().isEmpty());
    EXPECT_TRUE(w.Timer1.isActive());

    // The next message is a new one: no "already sent" question.
    w.Timer1.stop();
    w.txtTo->setEditText(QStringLiteral("autre@analyses.fr"));
    w.txtSubject->setText(QStringLiteral("Suite"));
    w.rtfMail->setText(QStringLiteral("Merci."));
    w.Command1[0]->click();
    EXPECT_EQ(sent().size(), 2);
    EXPECT_EQ(smtp.messages(2).size(), 2);
}

// What the user typed, blank for blank (runs, tabs, leading blanks of a result's columns,
// blanks ending a line), in the HTML copy stored with the message and in the HTML sent.
TEST_F(Send, TheTypedTextKeepsEveryBlankInItsHtmlCopyAndItsHtmlSend)
{
    addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
    setting("Account", "SendOut", QStringLiteral("0"));
    setting("Account", "HTML", QStringLiteral("Vrai"));
    const QString typed = QStringLiteral("LAB002  L\t  LABO CENTRAL\r\n   Glycémie\t1,02 g/l   0,70-1,10  \r\n45-104\r\n"
                                         "   ≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉\r\n\t\tfin");
    frmMail &w = start(QStringLiteral("NEW"));
    w.txtTo->setEditText(QStringLiteral("labo@analyses.fr"));
    w.txtSubject->setText(QStringLiteral("Colonnes"));
    w.rtfMail->setText(typed);
    w.Command1[0]->click();
    const zelto::db::Rows filed = sent();
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed[0].value("Message").toString(), typed);

    // The copy, read as the views read it (a page file ending with a line end).
    const QString copy = filed[0].value("HTMLMessage").toString();
    zelto::TextControl view;
    ASSERT_TRUE(view.LoadFromMemory(zelto::toAnsiHtml(copy + QStringLiteral("\r\n")), zelto::TextControl::Format::Html));
    EXPECT_EQ(view.Text().replace(QChar(11), QStringLiteral("\r\n")), typed) << copy.toStdString();

    // The HTML part as Python's email reads it, its text taken as a reader that keeps the
    // page's blanks shows it.
    const QList<QByteArray> mails = smtp.messages(1);
    ASSERT_EQ(mails.size(), 1);
    const zelto::testing::HtmlPartText got = zelto::testing::htmlPartText(mails[0]);
    EXPECT_EQ(got.defects, 0);
    EXPECT_EQ(got.text, QString(typed).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

TEST_F(Send, PracticeRequestReachesTheAddressInItsDocument)
{
    // The practice software writes the recipient as "<address>," in its document.
    addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
    setting("Account", "SendOut", QStringLiteral("0"));
    const QString mails = addPractice() + QStringLiteral("System/Mails/");
    writeAll(mails + QStringLiteral("~Tmp.rtf"), "{\\rtf1 Pour le Dr Martin <martin@medecin.fr>, cabinet\\par}");
    frmMail &w = start(QStringLiteral("secretariat@cabinet.fr§§§Courrier§#PR"));
    w.Command1[0]->click();

    EXPECT_TRUE(outbox().isEmpty());
    ASSERT_EQ(sent().size(), 1);
    const QList<QByteArray> delivered = smtp.messages(1);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(header(delivered[0], "X-RcptTo"), QByteArray("secretariat@cabinet.fr, martin@medecin.fr"));
    EXPECT_EQ(header(delivered[0], "Subject"), QByteArray("Courrier"));
    EXPECT_EQ(w.lblProgress->text(), QStringLiteral("Envoi réussi!"));
}

TEST_F(Send, FailedSendStaysInTheOutbox)
{
    // Port 25 held closed on an address of the test's own: the connection is refused.
    const zelto::testing::ClosedPort refused = zelto::testing::ClosedPort::atRandomAddress(25);
    ASSERT_EQ(refused.port(), 25);
    addAccount(QStringLiteral("Cabinet"), refused.address(), QStringLiteral("dr@cabinet.fr"));
    setting("Account", "SendOut", QStringLiteral("0"));
    frmMail &w = start();
    w.txtTo->setEditText(QStringLiteral("labo@analyses.fr"));
    w.txtSubject->setText(QStringLiteral("Demande"));
    w.rtfMail->setText(QStringLiteral("Texte"));
    dialogs().answerMessage(vbOK, QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes: "));
    w.Command1[0]->click();
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(w.lblTime->text().isEmpty());
    // The stored message cannot be queued a second time by accident.
    EXPECT_FALSE(w.Command1[0]->isEnabled());
    EXPECT_FALSE(w.mnuSend->isEnabled());
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("labo@analyses.fr"));
}

// The connection cut once the whole message had gone: the box says that the message may
// already have been delivered, before it waits in the outbox for a send-all.
TEST_F(Send, AMessageCutAfterItsEndMayHaveBeenDeliveredAndTheBoxSaysSo)
{
    const QString address = zelto::testing::randomLoopbackAddress();
    zelto::testing::ScriptedPeer peer(address, 25, "220 peer.test ESMTP", {}, ".");
    ASSERT_EQ(peer.port(), 25);
    addAccount(QStringLiteral("Cabinet"), address, QStringLiteral("dr@cabinet.fr"));
    setting("Account", "SendOut", QStringLiteral("0"));
    frmMail &w = start(QStringLiteral("NEW"));
    w.txtTo->setEditText(QStringLiteral("labo@analyses.fr"));
    w.txtSubject->setText(QStringLiteral("Demande ≥ 5 µg/l"));
    w.rtfMail->setText(QStringLiteral("Œdème, Łukasz, 🎉"));
    w.Timer1.stop();
    dialogs().answerMessage(vbOK, QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes: "));
    w.Command1[0]->click();
    ASSERT_TRUE(dialogs().allAnswered());
    const QString box = dialogs().messageTexts().last();
    EXPECT_TRUE(box.startsWith(QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes: \r\nLa connexion "
                                              "au serveur SMTP a été interrompue")))
        << box.toStdString();
    EXPECT_TRUE(box.endsWith(QStringLiteral("\r\nLe message avait été transmis en entier au serveur quand la connexion a "
                                            "été coupée, avant sa réponse : il a peut-être déjà été remis à ses "
                                            "destinataires. Avant de l'envoyer à nouveau, assurez-vous auprès d'eux "
                                            "qu'ils ne l'ont pas reçu.")))
        << box.toStdString();
    EXPECT_TRUE(peer.commands().contains("DATA"));
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_TRUE(sent().isEmpty());

    // Sent again by the send-all, through a server that takes it, it is the same message:
    // the Message-ID and date of the copy that may have arrived, and so is the copy in Sent.
    const QString cutCopy = zelto::testing::tempDir() + QStringLiteral("/coupe.eml");
    writeAll(cutCopy, peer.message());
    Conn.exec(QStringLiteral("UPDATE Accounts SET smtpserver = ?"), {smtp.host});
    w.Command2->click();
    EXPECT_TRUE(outbox().isEmpty());
    ASSERT_EQ(sent().size(), 1);
    const QList<QByteArray> retried = smtp.messages(1);
    ASSERT_EQ(retried.size(), 1);
    const QString retriedCopy = zelto::testing::tempDir() + QStringLiteral("/renvoi.eml");
    writeAll(retriedCopy, retried[0]);
    const QJsonArray read =
        zelto::testing::readByPython(QStringLiteral("[m['Message-ID'], m['Date'], m['Subject']]"), {cutCopy, retriedCopy});
    ASSERT_EQ(read.size(), 2);
    const QJsonArray cut = read[0].toArray(), again = read[1].toArray();
    EXPECT_FALSE(cut[0].toString().isEmpty());
    EXPECT_EQ(again[0], cut[0]) << "the same Message-ID";
    EXPECT_EQ(again[1], cut[1]) << "the same date";
    EXPECT_EQ(again[2].toString(), QStringLiteral("Demande ≥ 5 µg/l"));
    const QString filed = sent()[0].value("Header").toString();
    EXPECT_TRUE(filed.contains(cut[0].toString())) << filed.toStdString();
}

// A reply to many of whom the server refuses fifty, in both transactions: every other
// recipient gets the message once, the box names the refused, Sent files the message for the
// served and the outbox keeps it owed to the refused alone (a row the composer's next start
// keeps). Both rows keep the headers as typed. Refused for the moment, they get at the retry
// the very message the others got (To, Cc, Message-ID and date as first sent, the envelope
// narrowed to them); refused for good, they are refused again and the row stays. No retry
// reaches anyone served before.
TEST_F(Send, APartlyRefusedSendIsRetriedAsTheSameMessageToTheUnservedOnly)
{
    QStringList copies;
    for (int i = 0; i < 600; ++i)
        copies << QStringLiteral("dr.%1@cabinet.fr").arg(i);
    QStringList refused;
    for (int i = 5; i < 600; i += 12)
        refused << copies[i];
    ASSERT_EQ(refused.size(), 50);
    const QString typedCc = copies.join(QStringLiteral("; "));
    const struct Case {
        const char *what;
        QString reply;
        bool takenAtRetry;
    } cases[] = {
        {"refused for the moment", QStringLiteral("451 4.7.1 Reessayez plus tard"), true},
        {"refused for good", QStringLiteral("550 5.1.1 Utilisateur inconnu"), false},
    };
    // Each delivered message as Python's email reads it: To, Cc, Message-ID, Date, envelope.
    const auto delivered = [this](const QStringList &files) {
        return zelto::testing::readByPython(
            QStringLiteral("[[a.addr_spec for a in m['To'].addresses], [a.addr_spec for a in m['Cc'].addresses], "
                           "m['Message-ID'], m['Date'], [x.strip() for x in str(m['X-RcptTo']).split(',')]]"),
            files);
    };
    const auto deliveredFiles = [this] {
        QStringList files;
        const QDir dir(smtp.maildir + QStringLiteral("/new"));
        for (const QFileInfo &f : dir.entryInfoList(QDir::Files))
            files << f.filePath();
        return files;
    };
    const auto strings = [](const QJsonValue &v) {
        QStringList out;
        for (const QJsonValue &x : v.toArray())
            out << x.toString();
        return out;
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::exchange(first, false)) {
            Composer::TearDown();
            Composer::SetUp();
        }
        QDir mails(smtp.maildir + QStringLiteral("/new"));
        for (const QString &f : mails.entryList(QDir::Files))
            mails.remove(f);
        addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
        setting("Account", "SendOut", QStringLiteral("0"));
        if (c.takenAtRetry) {
            // A base the mail client has not upgraded yet: the composer adds what it needs.
            zelto::db::Database db;
            createMailDatabase(db);
            db.exec(QStringLiteral("ALTER TABLE OutBox DROP COLUMN Envelope"));
            db.exec(QStringLiteral("ALTER TABLE Sent DROP COLUMN Envelope"));
        }
        QHash<QString, QString> refusals;
        for (const QString &a : refused)
            refusals.insert(a, c.reply);
        smtp.refuse(refusals);
        frmMail &w = start(QStringLiteral("NEW"));
        w.txtTo->setEditText(QStringLiteral("labo@analyses.fr"));
        w.txtBcc->setWholeText(typedCc);
        w.txtCc->setText(QStringLiteral("archives@cabinet.fr"));
        w.txtSubject->setText(QStringLiteral("RE: Résultats ≥ 5 µg/l, œdème"));
        w.rtfMail->setText(QStringLiteral("Bien reçu, merci."));
        w.Timer1.stop();
        dialogs().answerMessage(vbOK, QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes: "));
        w.Command1[0]->click();
        ASSERT_TRUE(dialogs().allAnswered());
        const QString box = dialogs().messageTexts().last();
        EXPECT_TRUE(box.contains(QStringLiteral("50 destinataires"))) << box.toStdString();
        EXPECT_TRUE(box.contains(refused[0] + QStringLiteral(" : ") + c.reply)) << box.toStdString();
        EXPECT_TRUE(box.endsWith(QStringLiteral("La boite d'envoi ne garde le message que pour les 50 destinataires qui "
                                                "ne l'ont pas reçu ; ceux qui l'ont reçu ne le recevront pas une seconde "
                                                "fois.")))
            << box.toStdString();

        // Who received what: the envelope's recipients of every message the server took.
        const auto received = [&] {
            QStringList all;
            for (const QJsonValue &m : delivered(deliveredFiles()))
                all << strings(m.toArray().at(4));
            all.sort();
            return all;
        };
        QStringList served = QStringList{QStringLiteral("labo@analyses.fr"), QStringLiteral("archives@cabinet.fr")} + copies;
        for (const QString &a : refused)
            served.removeAll(a);
        served.sort();
        const QStringList firstFiles = deliveredFiles();
        EXPECT_TRUE(received() == served) << received().size() << " received of " << served.size();

        // Sent files the message for the served, the outbox keeps it owed to the refused; both
        // keep the message's columns as typed, position for position.
        const zelto::db::Rows kept = outbox(), filed = sent();
        ASSERT_EQ(kept.size(), 1);
        ASSERT_EQ(filed.size(), 1);
        EXPECT_EQ(kept[0].value("To").toString(), QStringLiteral("labo@analyses.fr"));
        EXPECT_EQ(kept[0].value("From").toString(), QStringLiteral("labo@analyses.fr"));
        EXPECT_TRUE(kept[0].value("CCLong").toString() == typedCc + QLatin1Char(' '));
        EXPECT_EQ(kept[0].value("CCILong").toString(), QStringLiteral("archives@cabinet.fr"));
        EXPECT_EQ(kept[0].value("Envelope").toString(), refused.join(u';'));
        for (int i = 1; i <= 11; ++i)
            EXPECT_EQ(filed[0].value(i).toString(), kept[0].value(i).toString()) << filed[0].fieldName(i).toStdString();
        QStringList servedFiled = filed[0].value("Envelope").toString().split(u';');
        servedFiled.sort();
        EXPECT_TRUE(servedFiled == served);
        EXPECT_EQ(filed[0].value("Header").toString(), kept[0].value("Header").toString());
        // The window shows the message as typed.
        EXPECT_EQ(w.txtTo->wholeText(), QStringLiteral("labo@analyses.fr"));
        EXPECT_TRUE(w.txtBcc->wholeText() == typedCc + QLatin1Char(' '));
        EXPECT_EQ(w.txtCc->text(), QStringLiteral("archives@cabinet.fr"));

        // The composer's next start keeps the row (it is no unfinished message), and its
        // send-all is the retry.
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.takenAtRetry)
            smtp.refuse({});
        else
            dialogs().answerMessage(vbOK, QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes: "));
        frmMail &again = start();
        again.Command2->click();
        ASSERT_TRUE(dialogs().allAnswered());
        if (c.takenAtRetry) {
            served << refused;
            served.sort();
            EXPECT_TRUE(outbox().isEmpty());
            ASSERT_EQ(sent().size(), 2);
            EXPECT_EQ(sent()[1].value("Envelope").toString(), refused.join(u';'));
            EXPECT_EQ(sent()[1].value("CCLong").toString(), kept[0].value("CCLong").toString());
            // The retried copy is the message the others got.
            QStringList retried = deliveredFiles();
            for (const QString &f : firstFiles)
                retried.removeAll(f);
            ASSERT_EQ(retried.size(), 1);
            const QJsonArray original = delivered({firstFiles.first()}).at(0).toArray();
            const QJsonArray copy = delivered(retried).at(0).toArray();
            EXPECT_EQ(strings(copy.at(0)), QStringList{QStringLiteral("labo@analyses.fr")});
            EXPECT_TRUE(strings(copy.at(1)) == copies) << strings(copy.at(1)).size() << " in Cc";
            EXPECT_EQ(copy.at(2), original.at(2)) << "the same Message-ID";
            EXPECT_EQ(copy.at(3), original.at(3)) << "the same date";
            EXPECT_EQ(strings(copy.at(4)), refused);
        } else {
            const QString told = dialogs().messageTexts().last();
            EXPECT_TRUE(told.contains(QStringLiteral("50 destinataires"))) << told.toStdString();
            EXPECT_FALSE(told.contains(QStringLiteral("La boite d'envoi"))) << told.toStdString();
            ASSERT_EQ(outbox().size(), 1);
            EXPECT_EQ(outbox()[0].value("Envelope").toString(), refused.join(u';'));
            EXPECT_TRUE(outbox()[0].value("CCLong").toString() == typedCc + QLatin1Char(' '));
            EXPECT_EQ(sent().size(), 1);
        }
        EXPECT_TRUE(received() == served) << "nobody served twice";
    }
    smtp.refuse({});
}

TEST_F(Send, SendAllFilesOnlyTheRowsThatWent)
{
    addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
    queueRow(QStringLiteral("un@analyses.fr"), QStringLiteral("Un"), QStringLiteral("Cabinet"));
    queueRow(QStringLiteral("deux analyses@x.fr"), QStringLiteral("Deux"), QStringLiteral("Cabinet"));
    queueRow(QStringLiteral("trois@analyses.fr"), QStringLiteral("Trois"), QStringLiteral("Cabinet"));
    const QString copy = workingCopy();
    frmMail &w = start();
    w.txtTo->setEditText(QStringLiteral("en.cours@x.fr"));
    dialogs().answerMessage(vbOK, QStringLiteral("deux analyses@x.fr"));
    w.Command2->click();

    const zelto::db::Rows left = outbox();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].value("Subject").toString(), QStringLiteral("Deux"));
    EXPECT_EQ(left[0].value("Sent").toInt(), 0);
    const zelto::db::Rows filed = sent();
    ASSERT_EQ(filed.size(), 2);
    EXPECT_EQ(filed[0].value("Subject").toString(), QStringLiteral("Un"));
    EXPECT_EQ(filed[1].value("Subject").toString(), QStringLiteral("Trois"));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(smtp.messages(2).size(), 2);
    EXPECT_TRUE(w.lblTime->text().contains(QStringLiteral("Messages envoyés en")));
    // The message being written is left as it was.
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("en.cours@x.fr"));
    EXPECT_EQ(w.Picture2->y(), 49500 / 15);
    EXPECT_FALSE(SendingAll);
}

// A send-all while a message is being written: that message was never sent, so sending it
// asks nothing.
TEST_F(Send, MessageBeingWrittenAfterASendAllIsNotAlreadySent)
{
    addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
    setting("Account", "SendOut", QStringLiteral("0"));
    queueRow(QStringLiteral("un@analyses.fr"), QStringLiteral("Un"), QStringLiteral("Cabinet"));
    frmMail &w = start();
    w.txtTo->setEditText(QStringLiteral("en.cours@x.fr"));
    w.Command2->click();
    ASSERT_EQ(sent().size(), 1);

    w.txtSubject->setText(QStringLiteral("En cours"));
    w.rtfMail->setText(QStringLiteral("Texte"));
    w.Command1[0]->click();
    EXPECT_TRUE(dialogs().shown().isEmpty()) << dialogs().messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(outbox().isEmpty());
    ASSERT_EQ(sent().size(), 2);
    EXPECT_EQ(sent()[1].value("Subject").toString(), QStringLiteral("En cours"));
    EXPECT_EQ(smtp.messages(2).size(), 2);
}

// The outbox of a base another program holds cannot be read: it is not said empty, and
// nothing is sent or filed.
TEST_F(Send, SendAllOnAHeldBaseSaysSoAndSendsNothing)
{
    addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
    queueRow(QStringLiteral("un@analyses.fr"), QStringLiteral("Un"), QStringLiteral("Cabinet"));
    frmMail &w = start();
    {
        zelto::testing::BaseHolder other(data + QStringLiteral("data.mdb"));
        ASSERT_TRUE(other.held());
        for (int i = 0; i < 2; ++i)
            dialogs().answerMessage(vbOK, QStringLiteral("La base des messages est utilisée par un autre programme"));
        w.Command2->click();
        w.SendAllMails();
        EXPECT_EQ(dialogs().messageTexts().join(u'|').toStdString(),
                  QStringList(2, MailDatabase::HeldRefusal).join(u'|').toStdString());
    }
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_TRUE(sent().isEmpty());
}

// "Poster la boite d'envoi" (SENDALL) failing on each road a practice meets: its box (a real
// one) stays until it is answered, whatever comes meanwhile (the window activated again, the
// closing delay run out), and the send-all runs once. Once it is answered the program ends
// saying that it failed, the message still in the outbox, also a row another program wrote
// without a From (the close once deleted it, unsent and without its copy in Sent), and an
// older version's row without recipient, which the box names.
TEST_F(Send, AFailedSendAllShowsItsBoxUntilAnsweredAndEndsInFailure)
{
    const zelto::testing::ClosedPort down = zelto::testing::ClosedPort::atRandomAddress(25);
    ASSERT_EQ(down.port(), 25);
    smtp.refuse({{QStringLiteral("inconnu@analyses.fr"), QStringLiteral("550 5.1.1 Destinataire inconnu")}});
    const struct {
        const char *name;
        QString server;
        QString to;
        QString told;
        bool withoutFrom = false;
    } cases[] = {
        {"server down", down.address(), QStringLiteral("labo@analyses.fr"),
         QStringLiteral("Impossible de se connecter au serveur SMTP ") + down.address()},
        {"server down, a row without From", down.address(), QStringLiteral("labo@analyses.fr"),
         QStringLiteral("Impossible de se connecter au serveur SMTP ") + down.address(), true},
        {"address refused", smtp.host, QStringLiteral("inconnu@analyses.fr"), QStringLiteral("550 5.1.1 Destinataire inconnu")},
        {"no address", smtp.host, QStringLiteral("dr dupont@analyses.fr"),
         QStringLiteral("Adresse de destinataire incorrecte : dr dupont@analyses.fr")},
        {"name beyond ASCII, no SMTPUTF8", smtp.host, QStringLiteral("łukasz.müller@analyses.fr"),
         QStringLiteral("il ne propose pas SMTPUTF8")},
        {"an older version's row without recipient", smtp.host, QStringLiteral(" "),
         QStringLiteral("Aucun destinataire n'est indiqué.\r\n\r\nMessage de la boite d'envoi : « Résultat ≥ 5 µg/l, œdème "
                        "🎉 », sans destinataire."),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addAccount(QStringLiteral("Cabinet"), c.server, QStringLiteral("dr@cabinet.fr"));
        queueRow(c.to, QStringLiteral("Résultat ≥ 5 µg/l, œdème 🎉"), QStringLiteral("Cabinet"));
        if (c.withoutFrom)
            zelto::db::Database(data + QStringLiteral("data.mdb")).exec(QStringLiteral("UPDATE OutBox SET [From] = NULL"));
        bool stayed = false;
        zelto::testing::RealBoxes boxes([&](QMessageBox *box, int looks) {
            frmMail &w = frmMail::instance();
            if (looks == 0) {
                // What once ended it unseen: another activation, the closing delay's end.
                w.Form_Activate();
                w.Timer1_Timer();
                QCoreApplication::processEvents();
                return false;
            }
            stayed = box->isVisible() && endCodes.isEmpty() && frmMail::isLoaded();
            zelto::testing::RealBoxes::click(box, QMessageBox::Ok);
            return true;
        });
        frmMail &w = startFromTheLoop(QStringLiteral("SENDALL"));
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join(u'|').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith(QStringLiteral("L'envoi de l'e-mail a échoué"))) << boxes.seen[0].toStdString();
        EXPECT_TRUE(boxes.seen[0].contains(c.told)) << boxes.seen[0].toStdString();
        // The box names the row it is about: a send-all may fail on any of them.
        EXPECT_TRUE(boxes.seen[0].contains(QStringLiteral("\r\n\r\nMessage de la boite d'envoi : « Résultat ≥ 5 µg/l, "
                                                          "œdème 🎉 »")))
            << boxes.seen[0].toStdString();
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(endCodes.isEmpty());
        EXPECT_TRUE(smtp.messages().isEmpty());
        ASSERT_NO_FATAL_FAILURE(closeOnTime(w));
        EXPECT_EQ(endCodes, QList<int>{1}) << "the program says it failed";
        zelto::db::Database base(data + QStringLiteral("data.mdb"));
        EXPECT_EQ(base.scalar(QStringLiteral("SELECT COUNT(*) FROM OutBox")).toInt(), 1);
        EXPECT_EQ(base.scalar(QStringLiteral("SELECT COUNT(*) FROM Sent")).toInt(), 0);
    }
}

// SIGTERM while a send-all's failure is told: the box goes with no answer, no further message
// is sent, and the program ends at once saying that messages stayed in the outbox.
TEST_F(Send, SigtermAtASendAllsFailureSendsNothingMore)
{
    smtp.refuse({{QStringLiteral("inconnu@analyses.fr"), QStringLiteral("550 5.1.1 Destinataire inconnu")}});
    addAccount(QStringLiteral("Cabinet"), smtp.host, QStringLiteral("dr@cabinet.fr"));
    queueRow(QStringLiteral("inconnu@analyses.fr"), QStringLiteral("Un"), QStringLiteral("Cabinet"));
    queueRow(QStringLiteral("labo@analyses.fr"), QStringLiteral("Deux"), QStringLiteral("Cabinet"));
    zelto::testing::RealBoxes boxes([](QMessageBox *, int) {
        frmMail::instance().terminationRequested();
        return true;
    });
    startFromTheLoop(QStringLiteral("SENDALL"));
    EXPECT_EQ(boxes.seen.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !frmMail::isLoaded(); }, 60000));
    EXPECT_EQ(endCodes, QList<int>{1});
    Conn.open(data + QStringLiteral("data.mdb"));
    EXPECT_EQ(outbox().size(), 2);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(smtp.messages().isEmpty());
}

TEST_F(Send, SendAllFromTheCommandLine)
{
    const QString practice = addPractice();
    addAccount(QStringLiteral("Alpha"), smtp.host, QStringLiteral("alpha@cabinet.fr"));
    addAccount(QStringLiteral("Zulu"), smtp.host, QStringLiteral("zulu@cabinet.fr"));
    setting("Account", "HTML", QStringLiteral("Vrai"));
    queueRow(QStringLiteral("un@analyses.fr"), QStringLiteral("Note [ZeltoCrypt]"), QStringLiteral("Nobody"), 2,
             QStringLiteral("Message crypte"), QStringLiteral("<p>ne pas envoyer</p>"));
    queueRow(QStringLiteral("deux@analyses.fr"), QStringLiteral("Riche"), QStringLiteral("Zulu"), 5,
             QStringLiteral("texte"), QStringLiteral("<p>riche</p>"));
    const QString copy = workingCopy();
    frmMail &w = start(QStringLiteral("SENDALL"));

    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(sent().size(), 2);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(readAll(practice + QStringLiteral("System/Mails/OutBox.nb")), QByteArray("0\r\n"));
    EXPECT_TRUE(w.Timer1.isActive());

    const QList<QByteArray> mails = smtp.messages(2);
    ASSERT_EQ(mails.size(), 2);
    const QByteArray &encrypted = mails[0].contains("Note") ? mails[0] : mails[1];
    const QByteArray &rich = mails[0].contains("Note") ? mails[1] : mails[0];
    // An encrypted row goes as plain text whatever the option, with the first account
    // when its own is unknown, and an odd priority as normal.
    EXPECT_TRUE(encrypted.contains("Message crypte"));
    EXPECT_FALSE(encrypted.contains("ne pas envoyer"));
    EXPECT_TRUE(encrypted.contains("text/plain"));
    EXPECT_TRUE(header(encrypted, "From").contains("<alpha@cabinet.fr>"));
    EXPECT_EQ(header(encrypted, "X-Priority"), QByteArray("3"));
    EXPECT_TRUE(rich.contains("text/html"));
    EXPECT_TRUE(rich.contains("riche"));
    EXPECT_TRUE(header(rich, "From").contains("<zulu@cabinet.fr>"));
    EXPECT_EQ(header(rich, "X-Priority"), QByteArray("5"));
}

} // namespace
