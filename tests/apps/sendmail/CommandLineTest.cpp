// The command lines other programs start ZeltoSendMail with, and their hand-over files.
#include "ComposerFixture.h"
#include "common/compose/ComposeRequest.h"
#include "platform/process/Process.h"
#include "platform/textcontrol/TextControl.h"

#include <QScopeGuard>

#include <QFrame>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

using namespace composer_test;
using namespace zelto::dialogs;

namespace {

class CommandLine : public Composer {
protected:
    // Tmp of the program folder, where the hand-over files Temp.rtf, Temp.txt and ~Tmp.hpr are
    // written before start().
    QString tmp() const { return program + QStringLiteral("/Tmp/"); }
    // Taken as the sign that the window is on its way to closing;
    // PracticeRequestWithoutThePracticeSoftwareCloses confirms it by firing Timer1 and finding the
    // window unloaded.
    bool closing(frmMail &w) const { return w.Timer1.isActive() && w.Timer1.interval() == 2000 && w.Frame1->x() == 0; }
};

TEST_F(CommandLine, MailtoAddresses)
{
    // Row one checks that %20 and %0D%0A decode to a space and CRLF. Row two checks that prefix
    // and scheme match in any case, that CC goes to Bcc, that x-mailer is ignored and that the
    // subject stops at '=' (a=b gives a). Row three checks that a line without mailto: fills
    // nothing.
    const struct {
        const char *line, *to, *subject, *cc, *body;
    } cases[] = {
        {"MAILURL:mailto:dupont@cabinet.fr?subject=Re: bilan&body=Bonjour%20docteur%0D%0Aligne",
         "dupont@cabinet.fr", "Re: bilan", "", "Bonjour docteur\r\nligne"},
        {"mailurl:MailTo:a@b.fr?CC=c@d.fr&x-mailer=zz&subject=a=b", "a@b.fr", "a", "c@d.fr", ""},
        {"MAILURL:dupont@cabinet.fr", "", "", "", ""},
    };
    // Each pass unloads the window, flushes deferred deletes and clears ActivationDone, so the
    // next start() builds and activates a new window.
    for (const auto &c : cases) {
        frmMail &w = start(QString::fromUtf8(c.line));
        EXPECT_EQ(w.txtTo->currentText(), QString::fromUtf8(c.to)) << c.line;
        EXPECT_EQ(w.txtSubject->text(), QString::fromUtf8(c.subject)) << c.line;
        EXPECT_EQ(w.txtBcc->text(), QString::fromUtf8(c.cc)) << c.line;
        EXPECT_EQ(w.rtfMail->Text(), QString::fromUtf8(c.body)) << c.line;
        // A mailto line does not close after sending, keeps Command2 hidden, puts the focus in the
        // body and leaves StartCommand empty.
        EXPECT_FALSE(CloseAfterSend);
        EXPECT_TRUE(w.Command2->isHidden());
        EXPECT_EQ(w.focusWidget(), w.rtfMail);
        EXPECT_TRUE(StartCommand.isEmpty());
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActivationDone = false;
    }
}

TEST_F(CommandLine, ReplyLoadsTheRtfHandOverAndClosesAfterSending)
{
    // The expectations below require the RTF to be read as text: the bold markers vanish and the
    // escaped character comes out as é.
    writeAll(tmp() + QStringLiteral("Temp.rtf"),
             "{\\rtf1\\ansi Bonjour \\b docteur\\b0\\par -----Message Original-----\\par texte cit\\'e9\\par}");
    // The § fields are To, an empty Bcc, an empty third field, the subject and '#'; a lone '#'
    // takes the body from Temp.rtf in Tmp.
    frmMail &w = start(QStringLiteral("labo@analyses.fr§§§Re: résultats§#"));
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("labo@analyses.fr"));
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Re: résultats"));
    EXPECT_TRUE(w.BodyText().startsWith(QStringLiteral("Bonjour docteur\r\n-----Message Original-----")));
    EXPECT_TRUE(w.BodyText().contains(QStringLiteral("texte cité")));
    // A reply body is laid out at a fixed pixel width.
    EXPECT_EQ(w.rtfMail->lineWrapMode(), QTextEdit::FixedPixelWidth);
    // A quoted original puts the caret at the start.
    EXPECT_EQ(w.rtfMail->textCursor().position(), 0);
    // CloseAfterSend and the sending title together mark a reply handed over by another program.
    EXPECT_TRUE(CloseAfterSend);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Envoi d'un message..."));
    // The quoted original does not stay on disk once in the window.
    EXPECT_FALSE(QFileInfo::exists(tmp() + QStringLiteral("Temp.rtf")));
}

TEST_F(CommandLine, ValuesFromMailReachTheWindowWhole)
{
    // Subjects and addresses taken from received mail or the address book, handed over by
    // the suite's own programs: no character of theirs cuts a field, chooses a body kind,
    // attaches the Tmp folder's files or changes the Apicrypt identity.
    writeAll(tmp() + QStringLiteral("~Tmp.hpr"), "ENTETE\r\n");
    writeAll(tmp() + QStringLiteral("autre_patient.pdf"), "pdf");
    // Each subject carries characters that split fields or act as flags in a plain line. Reply
    // builds the request, and .mid(4) drops the "Re: " because the window is expected to show the
    // full subject again.
    const struct {
        const char *name, *to, *copy, *subject;
    } cases[] = {
        {"separators", "labo@analyses.fr", "", "Re: Bilan NFS & CRP | ionogramme \xc2\xa7 TSH \xc2\xba"},
        {"body kind and identity", "a&b@x.fr", "c|d@y.fr", "Re: x\xc2\xa7#LK\xc2\xa7\xc2\xa7" "autre.id\xc2\xa7/HPR"},
        {"other forms", "MAILURL:mailto:z@z.fr", "", "Re: SENDALL %41 mailurl:mailto:z@z.fr?subject=y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The composer removes the quoted text's hand-over once it has read it.
        writeAll(tmp() + QStringLiteral("Temp.rtf"), "{\\rtf1\\ansi -----Message Original-----\\par cit\\'e9\\par}");
        // ApicryptID is set on every pass, so a value that changed the identity would show against
        // "dupont".
        setting("Account", "ApicryptID", QStringLiteral("dupont"));
        frmMail &w = start(ComposeRequest::Reply(QString::fromUtf8(c.to), QString::fromUtf8(c.copy),
                                                 QString::fromUtf8(c.subject).mid(4)));
        EXPECT_EQ(w.txtTo->currentText(), QString::fromUtf8(c.to));
        EXPECT_EQ(w.txtBcc->text(), QString::fromUtf8(c.copy));
        EXPECT_EQ(w.txtSubject->text(), QString::fromUtf8(c.subject));
        EXPECT_TRUE(w.BodyText().contains(QStringLiteral("Message Original")));
        EXPECT_TRUE(w.BodyText().contains(QStringLiteral("cité")));
        // Nothing in the values attaches a file, sets a header or sets KeepOnTop; the reply still
        // closes after sending, with Command2 hidden.
        EXPECT_TRUE(w.txtAttach->text().isEmpty());
        EXPECT_EQ(ApicryptUserId, QStringLiteral("dupont"));
        EXPECT_TRUE(HprimHeader.isEmpty());
        EXPECT_FALSE(KeepOnTop);
        EXPECT_TRUE(CloseAfterSend);
        EXPECT_TRUE(w.Command2->isHidden());
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // CloseAfterSend is cleared as well, since every case sets it.
        ActivationDone = CloseAfterSend = false;
    }

    // The address book's "write to": the address alone, whatever it holds.
    frmMail &w = start(ComposeRequest::WriteTo(QStringLiteral("o'brien&fils@x.fr")));
    // The quote and the ampersand stay in To, and subject and body stay empty.
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("o'brien&fils@x.fr"));
    EXPECT_TRUE(w.txtSubject->text().isEmpty());
    EXPECT_TRUE(w.rtfMail->Text().isEmpty());
}

// The suite's own requests travel in a file of the hand-over folder, read once: values
// longer than any argument may be reach the window whole, and nothing else is read.
TEST_F(CommandLine, HandedOverRequestsAreReadOnceFromTheHandOverFolder)
{
    // Records the arguments instead of starting a process, so the hand-over argument can be
    // checked and then given to start() in this test.
    class Capture final : public zelto::process::Launcher {
    public:
        bool start(const QString &, const QStringList &args, bool) override
        {
            this->args = args;
            return true;
        }
        QStringList args;
    } launcher;
    zelto::process::setLauncher(&launcher);
    // Puts the default launcher back when the test ends, even after a failed ASSERT.
    const auto back = qScopeGuard([] { zelto::process::setLauncher(nullptr); });

    // The phrase mixes characters outside Latin-1 and is doubled until the subject passes 100000
    // characters, longer than an argument may be.
    QString subject = QStringLiteral("Bilan ≥ 5 µg/l, œdème, Łukasz 🎉 ");
    while (subject.size() < 100000)
        subject += subject;
    // 3000 comma-joined copy addresses make the Bcc value just as long.
    QStringList copies;
    for (int i = 0; i < 3000; ++i)
        copies << QStringLiteral("confrere.%1@cabinet.fr").arg(i);
    writeAll(tmp() + QStringLiteral("Temp.rtf"), "{\\rtf1\\ansi -----Message Original-----\\par}");
    ASSERT_TRUE(ComposeRequest::Start(ComposeRequest::Reply(QStringLiteral("labo@analyses.fr"), copies.join(u','), subject)));
    // However long the values, Start passes one argument: FilePrefix followed by a name inside
    // Tmp.
    ASSERT_EQ(launcher.args.size(), 1);
    const QString argument = launcher.args.first();
    ASSERT_TRUE(argument.startsWith(ComposeRequest::FilePrefix)) << argument.left(80).toStdString();
    const QString file = tmp() + argument.mid(ComposeRequest::FilePrefix.size());
    // Within the mask, the file's permissions must be exactly owner read and owner write.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

    // Starting with the recorded argument reads the request file back into the window.
    frmMail &w = start(argument);
    EXPECT_EQ(w.txtTo->wholeText(), QStringLiteral("labo@analyses.fr"));
    EXPECT_EQ(w.txtBcc->wholeText(), copies.join(u','));
    EXPECT_EQ(w.txtSubject->wholeText(), QStringLiteral("Re: ") + subject);
    EXPECT_TRUE(w.txtSubject->isReadOnly()) << "a box shows the beginning of what it cannot hold";
    EXPECT_TRUE(w.BodyText().contains(QStringLiteral("Message Original")));
    EXPECT_FALSE(QFileInfo::exists(file)) << "read once";
    frmMail::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ActivationDone = CloseAfterSend = false;

    // The same request again, or a name from elsewhere: told, and nothing read.
    writeAll(program + QStringLiteral("/Champs-ailleurs"), ComposeRequest::WriteTo(QStringLiteral("x@y.fr")).toLatin1());
    // The first argument was consumed by the start above, so its file no longer exists.
    const struct {
        QString argument, reason;
    } refused[] = {
        {argument, QStringLiteral("Fichier introuvable")},
        {ComposeRequest::FilePrefix + QStringLiteral("../Champs-ailleurs"), QStringLiteral("Nom ou numéro de fichier incorrect")},
        {ComposeRequest::FilePrefix + program + QStringLiteral("/Champs-ailleurs"), QStringLiteral("Nom ou numéro de fichier incorrect")},
    };
    for (const auto &r : refused) {
        // Each refusal must show exactly this message with its reason appended, answered vbOK;
        // allAnswered proves it was shown, and To stays empty.
        dialogs().answerMessage(vbOK, QStringLiteral("La demande du programme appelant n'a pas pu être lue : ") + r.reason);
        frmMail &again = start(r.argument);
        EXPECT_TRUE(dialogs().allAnswered()) << r.argument.toStdString();
        EXPECT_TRUE(again.txtTo->currentText().isEmpty());
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActivationDone = CloseAfterSend = false;
    }
}

TEST_F(CommandLine, SeparatorsAreEquivalent)
{
    // The first three lines each use one separator and the last mixes several; all four must split
    // into the same five fields.
    for (const char *line : {"a@b.fr§c@d.fr§x§Sujet§Corps du message", "a@b.fr|c@d.fr|x|Sujet|Corps du message",
                             "a@b.fr&c@d.fr&x&Sujet&Corps du message", "a@b.fr\xc2\xba" "c@d.fr|x§Sujet&Corps du message"}) {
        frmMail &w = start(QString::fromUtf8(line));
        EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("a@b.fr")) << line;
        EXPECT_EQ(w.txtBcc->text(), QStringLiteral("c@d.fr")) << line;
        EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Sujet")) << line;
        EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Corps du message")) << line;
        // A plain body leaves the caret at its end; characterCount also counts the closing
        // paragraph mark, so "Corps du message" gives 17 and position 16.
        EXPECT_EQ(w.rtfMail->textCursor().position(), w.rtfMail->document()->characterCount() - 1) << line;
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActivationDone = false;
    }
}

TEST_F(CommandLine, ShortListsAndOtherLines)
{
    // Fewer than five fields: no body; a bare address: nothing read, no closing.
    frmMail &w = start(QStringLiteral("a@b.fr§§§Sujet"));
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Sujet"));
    EXPECT_TRUE(w.rtfMail->Text().isEmpty());
    // Four fields still make a request that closes after sending.
    EXPECT_TRUE(CloseAfterSend);
    frmMail::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ActivationDone = CloseAfterSend = false;

    // A bare address is not read into To.
    frmMail &bare = start(QStringLiteral("dupont@cabinet.fr"));
    EXPECT_TRUE(bare.txtTo->currentText().isEmpty());
    EXPECT_FALSE(CloseAfterSend);
    EXPECT_TRUE(bare.Command2->isHidden());
    frmMail::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ActivationDone = false;

    // "new" in lower case starts an empty message that closes after sending.
    frmMail &fresh = start(QStringLiteral("new"));
    EXPECT_TRUE(CloseAfterSend);
    EXPECT_TRUE(fresh.txtTo->currentText().isEmpty());
}

TEST_F(CommandLine, TextHandOverHeaderAndIdentifier)
{
    // The hand-over text is written as raw single-byte data; the expected body shows it converted
    // to the accented letters.
    writeAll(tmp() + QStringLiteral("Temp.txt"), "Compte rendu \xe9tabli.\r\n-Message Transf\xe9r\xe9-\r\n");
    writeAll(tmp() + QStringLiteral("~Tmp.hpr"), "P1\r\nDUPONT\r\n");
    // Flags may carry spaces and any case: " #ascii " takes the body from Temp.txt, "/hpr" reads
    // ~Tmp.hpr into HprimHeader, and the field after it becomes ApicryptUserId.
    frmMail &w = start(QStringLiteral("a@b.fr§§§S§ #ascii §/hpr§martin.p"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("Compte rendu établi.\r\n-Message Transféré-\r\n"));
    // A text hand-over leaves the caret at the start.
    EXPECT_EQ(w.rtfMail->textCursor().position(), 0);
    EXPECT_EQ(HprimHeader, QStringLiteral("P1\r\nDUPONT\r\n"));
    EXPECT_EQ(ApicryptUserId, QStringLiteral("martin.p"));
}

TEST_F(CommandLine, MissingHandOverFilesLeaveTheFieldsEmpty)
{
    // Set before start(), so the check shows that a missing ~Tmp.hpr leaves HprimHeader as it was.
    HprimHeader = QStringLiteral("avant");
    frmMail &w = start(QStringLiteral("a@b.fr§§§S§#ASCII§/HPR§"));
    EXPECT_TRUE(w.rtfMail->Text().isEmpty());
    EXPECT_EQ(HprimHeader, QStringLiteral("avant"));
    EXPECT_TRUE(ApicryptUserId.isEmpty());
}

TEST_F(CommandLine, LinkedFilesBecomeAttachments)
{
    writeAll(tmp() + QStringLiteral("Temp.txt"), "texte");
    writeAll(tmp() + QStringLiteral("Temp.rtf"), "{\\rtf1 document}");
    writeAll(tmp() + QStringLiteral("~tmp.hpr"), "entete");
    writeAll(tmp() + QStringLiteral("radio.jpg"), "jpg");
    writeAll(tmp() + QStringLiteral("bilan.pdf"), "pdf");
    QDir().mkpath(tmp() + QStringLiteral("dossier"));
    // #LK takes the body from Temp.rtf and attaches the other files of Tmp, here bilan.pdf then
    // radio.jpg; the hand-over files and the subfolder are not attached, and KeepOnTop is set.
    frmMail &w = start(QStringLiteral("a@b.fr§§§S§#LKxyz"));
    EXPECT_EQ(w.rtfMail->Text(), QStringLiteral("document"));
    EXPECT_EQ(w.txtAttach->text(), tmp() + QStringLiteral("bilan.pdf;") + tmp() + QStringLiteral("radio.jpg"));
    EXPECT_TRUE(KeepOnTop);
    EXPECT_FALSE(QFileInfo::exists(tmp() + QStringLiteral("Temp.rtf")));
}

TEST_F(CommandLine, PracticeRequest)
{
    // addPractice points Zeltoreg.reg at a new folder; its System/Mails holds this request's
    // hand-over files.
    const QString practice = addPractice();
    const QString mails = practice + QStringLiteral("System/Mails/");
    writeAll(mails + QStringLiteral("~Tmp.rtf"), "{\\rtf1 Pour le Dr Martin <martin@medecin.fr>, cabinet\\par}");
    writeAll(mails + QStringLiteral("~Tmp.hpr"), "HEADER\r\n");
    // With " #pr " and "/HPR", the document and the header come from the practice's System/Mails
    // rather than from Tmp.
    frmMail &w = start(QStringLiteral("secretariat@cabinet.fr§§§Courrier§ #pr §/HPR"));
    // The address itself, without the document's brackets and comma.
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("secretariat@cabinet.fr;martin@medecin.fr"));
    EXPECT_EQ(HprimHeader, QStringLiteral("HEADER\r\n"));
    const QString copy = w.txtAttach->text();
    // The document is copied into program/PJ under a name of two digit runs joined by an
    // underscore, then attached from there.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/PJ/\\d+_\\d+\\.rtf$")).match(copy).hasMatch()) << copy.toStdString();
    EXPECT_TRUE(copy.startsWith(program));
    EXPECT_TRUE(QFile::exists(copy));
    // The practice's ~Tmp.rtf is removed once copied.
    EXPECT_FALSE(QFile::exists(mails + QStringLiteral("~Tmp.rtf")));
    EXPECT_TRUE(w.rtfMail->Text().contains(QStringLiteral("Pour le Dr Martin")));
    EXPECT_TRUE(KeepOnTop);
    EXPECT_TRUE(CloseAfterSend);
}

TEST_F(CommandLine, PracticeRequestBodyWithoutAddressOrAlreadyAddressed)
{
    const QString practice = addPractice();
    const QString mails = practice + QStringLiteral("System/Mails/");
    writeAll(mails + QStringLiteral("~Tmp.rtf"), "{\\rtf1 copie}");
    // CorpsTmp.rtf supplies the body; its address differs from To only in case and must not be
    // appended again.
    writeAll(mails + QStringLiteral("CorpsTmp.rtf"), "{\\rtf1 Courrier pour MARTIN@medecin.fr\\par}");
    frmMail &w = start(QStringLiteral("martin@medecin.fr§§§Courrier§#PR"));
    EXPECT_EQ(w.txtTo->currentText(), QStringLiteral("martin@medecin.fr"));
    EXPECT_TRUE(w.rtfMail->Text().startsWith(QStringLiteral("Courrier pour")));
    frmMail::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ActivationDone = false;

    // A body without any address leaves To as given.
    writeAll(mails + QStringLiteral("CorpsTmp.rtf"), "{\\rtf1 Sans adresse\\par}");
    frmMail &again = start(QStringLiteral("a@b.fr§§§Courrier§#PR"));
    EXPECT_EQ(again.txtTo->currentText(), QStringLiteral("a@b.fr"));
}

TEST_F(CommandLine, PracticeRequestWithoutItsDocument)
{
    addPractice();
    frmMail &w = start(QStringLiteral("a@b.fr§§§Courrier§#PR"));
    EXPECT_TRUE(w.rtfMail->Text().isEmpty());
    EXPECT_TRUE(w.txtAttach->text().isEmpty());
    // With no ~Tmp.rtf, nothing is copied into PJ, nothing is attached and the window does not
    // start to close.
    EXPECT_TRUE(QDir(program + QStringLiteral("/PJ")).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(w.Timer1.isActive());
}

TEST_F(CommandLine, PracticeRequestWithoutThePracticeSoftwareCloses)
{
    // Without Zeltoreg.reg, a #PR request puts the window into its closing state, skips activation
    // and sets StartCommand.
    frmMail &w = start(QStringLiteral("a@b.fr§§§Courrier§#PR"));
    EXPECT_TRUE(closing(w));
    EXPECT_FALSE(ActivationDone);
    EXPECT_FALSE(StartCommand.isEmpty());
    // Firing the timer by hand and flushing deferred deletes completes the close.
    w.Timer1_Timer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frmMail::isLoaded());
}

TEST_F(CommandLine, SendAllOnAnEmptyOutboxClosesInEitherCase)
{
    // Both spellings are checked: the empty outbox is reported once, and the window starts closing
    // under the sending-all title.
    for (const char *verb : {"sendall", "SENDALL"}) {
        dialogs().answerMessage(vbOK, QStringLiteral("Votre boite d'envoi est vide"));
        frmMail &w = start(QLatin1String(verb));
        EXPECT_TRUE(closing(w)) << verb;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Envoi des messages..."));
        EXPECT_TRUE(StartCommand.isEmpty());
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActivationDone = CloseAfterSend = false;
    }
}

} // namespace
