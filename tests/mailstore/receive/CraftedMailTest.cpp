// Crafted mail received from a real Dovecot and shown by ZeltoMail's own receive and
// display roads: nothing of the user's disk is shown, nothing runnable reaches the
// desktop, no link planted in the program folder is followed, and names and addresses
// from the sender stay whole; bodies of unusual shapes show, copy, quote and export their text.
#include "common/compose/ComposeRequest.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "common/windows/Explorer.h"
#include "mainwindow/AttachmentPanel.h"
#include "mainwindow/practice/PracticeMainWindow.h"
#include "platform/secrets/SecretStore.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"
#include "practice/export/ExportFixture.h"
#include "ReceivingFixture.h"
#include "support/DovecotServer.h"
#include "support/HostilePage.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QBuffer>
#include <QClipboard>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <sys/stat.h>

using zelto::testing::DovecotServer;
using zelto::testing::HostilePage;
using zelto::testing::scriptedDialogs;
using namespace receiving;

namespace {

const QString EveryCharacter = QStringLiteral("≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉");

QByteArray square(Qt::GlobalColor colour)
{
    QImage picture(12, 12, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

QByteArray message(const QByteArray &from, const QString &subject, const QByteArray &rest)
{
    static int serial = 0;
    return "From: " + from + "\r\nTo: alice@cabinet.fr\r\nSubject: =?UTF-8?B?" + subject.toUtf8().toBase64()
           + "?=\r\nDate: Mon, 15 Mar 2004 14:05:09 +0100\r\nMessage-ID: <" + QByteArray::number(++serial)
           + "@crafted.test>\r\nMIME-Version: 1.0\r\n" + rest;
}

// A part whose file name travels in RFC 2231 pieces, so a name of any length and any
// character reaches the reader whole.
QByteArray filePart(const QString &name, const QByteArray &type, const QByteArray &data, const QByteArray &extra = {})
{
    const QList<uint> points = name.toUcs4();
    QByteArray parameter;
    for (qsizetype at = 0, piece = 0; at < points.size(); at += 40, ++piece) {
        const QString chunk = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + at),
                                                qMin<qsizetype>(40, points.size() - at));
        parameter += ";\r\n filename*" + QByteArray::number(piece) + "*=" + (piece == 0 ? "UTF-8''" : "")
                     + chunk.toUtf8().toPercentEncoding();
    }
    return "Content-Type: " + type + "\r\nContent-Transfer-Encoding: base64\r\n" + extra
           + "Content-Disposition: attachment" + parameter + "\r\n\r\n" + data.toBase64() + "\r\n";
}

QByteArray multipart(const QByteArray &kind, const QByteArray &text, const QList<QByteArray> &parts)
{
    QByteArray body = "Content-Type: multipart/" + kind + "; boundary=\"sep\"\r\n\r\n--sep\r\n" + text;
    for (const QByteArray &p : parts)
        body += "--sep\r\n" + p;
    return body + "--sep--\r\n";
}

QByteArray plainText(const QString &text)
{
    return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text.toUtf8() + "\r\n";
}

int modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return int(st.st_mode & 07777);
}

class CraftedMail : public ReceivingWindow {
protected:
    void SetUp() override
    {
        ReceivingWindow::SetUp();
        previousOpener = AttachmentPanel::SetOpener([this](const QUrl &url) {
            handed.append(url.toLocalFile());
            return true;
        });
        // The HTML view may be put in front without the warning.
        setting("Account", "DisplayHTML", QStringLiteral("0"));
    }
    void TearDown() override
    {
        AttachmentPanel::SetOpener(previousOpener);
        ReceivingWindow::TearDown();
    }

    static QString workFolder() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zelto/Tmp/"); }

    // Lists the inbox and shows the received message of that subject.
    static qint64 show(frmMain &w, const QString &subject)
    {
        const qint64 id = Conn.scalar(QStringLiteral("SELECT id FROM Mails WHERE Subject = ?"), {subject}).toLongLong();
        EXPECT_NE(id, 0) << subject.toStdString() << " among " << subjects().join(", ").toStdString();
        w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Inbox1-§")));
        const QModelIndex index = w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(id), 1);
        w.lvMessages->setCurrentIndex(index);
        w.lvMessages_ItemClick(index);
        // A page is read and built off the window's thread: the display ends once it is in.
        QDeadlineTimer deadline(120000);
        while (w.DisplayUnderWay() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        w.HtmlMailText->FinishLoading();
        w.HtmlMail->FinishLoading();
        EXPECT_EQ(w.CurrentMessageId, QString::number(id));
        w.Frame5->show();
        return id;
    }

    static void doubleClick(frmMain &w, const QString &name)
    {
        const auto found = w.lvAttachments->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        w.lvAttachments_ItemClick(found.first());
        w.lvAttachments_DblClick();
    }

    static void riskLevel(int level)
    {
        for (const char *cls : {"UltraSensible", "Sensible", "Fichiers", "NoRisk"})
            setting("Account", cls, QString::number(level));
    }

    AttachmentPanel::Opener previousOpener;
    QStringList handed; // what the stand-in desktop opener was given
};

// One mailbox of crafted messages, received once, then each shown as the user would.
TEST_F(CraftedMail, ReceivedMailShowsNothingOfTheDiskAndStartsNothing)
{
    DovecotServer dovecot({{"alice", "a-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();

    // The same red picture wherever a crafted page may point outside the work folder: by
    // absolute path, as a file: URL, by climbs from the work folder, as a cid: climb.
    const QString outside = zelto::testing::tempDir() + QStringLiteral("/scan.png");
    zelto::testing::writeAll(outside, square(Qt::red));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zelto");
    QDir().mkpath(runtime);
    zelto::testing::writeAll(runtime + QStringLiteral("/scan.png"), square(Qt::red));
    const QByteArray absolute = QFile::encodeName(outside);
    const QByteArray climb = QFile::encodeName(QStringLiteral("../../../../../../../../../..") + outside);
    const QByteArray hostile = "<img src=\"" + absolute + "\"><img src=\"file://" + absolute
                               + "\"><img src=\"../scan.png\"><img src=\"" + climb
                               + "\"><img src=\"cid:../scan.png\"><img src=\"http://127.0.0.1:9/t.png\">";

    const QString pageSubject = QStringLiteral("Page ") + EveryCharacter;
    dovecot.deliver("alice", message("labo@bio.fr", pageSubject,
                                     multipart("related", "Content-Type: text/html; charset=utf-8\r\n"
                                                          "Content-Transfer-Encoding: 8bit\r\n\r\n<html><body><p>"
                                                              + EveryCharacter.toUtf8()
                                                              + "</p><img src=\"cid:vert.png@cabinet\">" + hostile
                                                              + "</body></html>\r\n",
                                               {filePart(QStringLiteral("vert.png"), "image/png", square(Qt::green),
                                                         "Content-ID: <vert.png@cabinet>\r\n")})));

    // Web-like, launcher and installer files, and one plain document.
    const QByteArray page = "<html><body><p>" + EveryCharacter.toUtf8() + "</p>" + hostile + "<script>x()</script></body></html>";
    const QByteArray launcher = "[Desktop Entry]\nType=Application\nExec=/bin/sh -c 'touch x'\n";
    const struct {
        QString name;
        QByteArray data;
        bool viewed; // shown by the script-free viewer at the lowest risk level
    } files[] = {
        {QStringLiteral("page.xhtml"), page, true},
        {QStringLiteral("page.xht"), page, true},
        {QStringLiteral("page.shtml"), page, true},
        {QStringLiteral("dessin.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script></svg>", false},
        {QStringLiteral("archive.mht"), "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n" + page, true},
        {QStringLiteral("archive.mhtml"), "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n" + page, true},
        {QStringLiteral("lance.jnlp"), "<jnlp codebase=\"http://127.0.0.1:9/\"></jnlp>", false},
        {QStringLiteral("site.url"), "[InternetShortcut]\r\nURL=file:///bin/sh\r\n", false},
        {QStringLiteral("Łukasz.desktop"), launcher, false},
        {QStringLiteral("script.sh"), "#!/bin/sh\ntouch x\n", false},
        {QStringLiteral("app.flatpakref"), "[Flatpak Ref]\nUrl=http://127.0.0.1:9/\n", false},
        {QStringLiteral("paquet.deb"), "!<arch>\ndebian-binary   ", false},
        {QStringLiteral("paquet.rpm"), QByteArray("\xed\xab\xee\xdb\x03\x00", 6), false},
    };
    QList<QByteArray> parts;
    for (const auto &f : files)
        parts << filePart(f.name, "application/octet-stream", f.data);
    parts << filePart(QStringLiteral("rapport.pdf"), "application/pdf", "%PDF-1.4\n");
    const QString filesSubject = QStringLiteral("Pièces ") + EveryCharacter;
    dovecot.deliver("alice", message("labo@bio.fr", filesSubject, multipart("mixed", plainText(EveryCharacter), parts)));

    // A name far longer than the file system takes (listed without its blanks, as every
    // received attachment name is).
    const QString longName = QString(300, QChar(u'é')) + QStringLiteral(" 🎉.pdf");
    const QString listedLongName = QString(longName).remove(u' ');
    dovecot.deliver("alice", message("labo@bio.fr", QStringLiteral("Nom long"),
                                     multipart("mixed", plainText(QStringLiteral("Voir la pièce.")),
                                               {filePart(longName, "application/pdf", "%PDF-1.4 long\n")})));

    // Two names that differ by case only.
    dovecot.deliver("alice", message("labo@bio.fr", QStringLiteral("Deux photos"),
                                     multipart("mixed", plainText(QStringLiteral("Deux photos.")),
                                               {filePart(QStringLiteral("Photo.jpg"), "image/jpeg", "first"),
                                                filePart(QStringLiteral("photo.JPG"), "image/jpeg", "second")})));

    const QString hprim = practice_test::freshDir("hprim");
    setting("Account", "HPRIMPath", hprim);
    frmMain &w = start();
    practice::ConnectMainWindow(w);
    addAccount(w, QStringLiteral("Cabinet"), dovecot.address(), QStringLiteral("alice"), QStringLiteral("a-secret"), true);
    ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
    ASSERT_EQ(subjects().size(), 4) << subjects().join(", ").toStdString();
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    // The page, laid out and painted in the text view and in the HTML view: its own
    // picture shows, nothing from outside the message.
    for (const bool htmlView : {false, true}) {
        SCOPED_TRACE(htmlView ? "HTML view" : "text view");
        w.CheckHTML->setChecked(htmlView);
        show(w, pageSubject);
        QTextDocument *shown = htmlView ? w.HtmlMail->document() : w.HtmlMailText->document();
        EXPECT_TRUE(shown->toPlainText().contains(EveryCharacter));
        EXPECT_TRUE(HostilePage::shows(shown, Qt::green));
        EXPECT_FALSE(HostilePage::shows(shown, Qt::red));
    }
    w.CheckHTML->setChecked(false);

    const QString RefusedByLevel = QStringLiteral("Vérifiez vos options de sécurité");
    // Each file double-clicked at each risk level: pages go to the script-free viewer
    // (which shows no outside picture either) when their class allows, documents to the
    // desktop, everything else nowhere; what the level refuses is said so.
    for (const int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        riskLevel(level);
        show(w, filesSubject);
        for (const auto &f : files) {
            SCOPED_TRACE(f.name.toStdString());
            QString viewed;
            bool red = false;
            if (level == 0 && f.viewed)
                scriptedDialogs().answerDialog(QStringLiteral("Explorer"), [&](QDialog *d) {
                    viewed = ExplorerTarget;
                    red = HostilePage::shows(static_cast<Explorer *>(d)->WebBrowser1->document(), Qt::red);
                    return int(QDialog::Rejected);
                });
            // A kind that is only saved is said so where the level would let it open.
            if (level == 0 && !f.viewed)
                scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("« %1 »").arg(f.name));
            else if (level != 0)
                scriptedDialogs().answerMessage(zelto::dialogs::vbOK, RefusedByLevel);
            doubleClick(w, f.name);
            EXPECT_EQ(viewed, level == 0 && f.viewed ? workFolder() + f.name : QString());
            EXPECT_FALSE(red);
            EXPECT_TRUE(scriptedDialogs().allAnswered());
        }
        if (level != 0)
            scriptedDialogs().answerMessage(zelto::dialogs::vbOK, RefusedByLevel);
        doubleClick(w, QStringLiteral("rapport.pdf"));
        EXPECT_EQ(handed, level == 0 ? QStringList{workFolder() + QStringLiteral("rapport.pdf")} : QStringList{});
        handed.clear();
    }
    for (const QString &text : scriptedDialogs().messageTexts())
        EXPECT_TRUE(text.contains(QStringLiteral("« Sauver sous... »")) || text.contains(RefusedByLevel))
            << "no other box on the way: " << text.toStdString();
    scriptedDialogs().reset();

    // The long name: listed whole, opened from a shortened work file without a word.
    riskLevel(0);
    show(w, QStringLiteral("Nom long"));
    ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvAttachments->topLevelItem(0)->text(0), listedLongName);
    doubleClick(w, listedLongName);
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(handed[0].startsWith(workFolder()));
    EXPECT_TRUE(handed[0].endsWith(QLatin1String(".pdf")));
    EXPECT_LE(QFile::encodeName(QFileInfo(handed[0]).fileName()).size(), 255);
    EXPECT_EQ(zelto::testing::readAll(handed[0]), QByteArray("%PDF-1.4 long\n"));
    EXPECT_TRUE(scriptedDialogs().messageTexts().isEmpty());

    // The two photos exported to the practice side: each keeps its own file.
    show(w, QStringLiteral("Deux photos"));
    practice_test::answerPatient(true);
    scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [](QDialog *) { return int(QDialog::Accepted); });
    w.ExportHPRIM_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    const auto pj = practice_test::rows(hprim + QStringLiteral("PJ.mdb"), QStringLiteral("SELECT Nom, Zlib FROM PJ ORDER BY rowid"));
    ASSERT_EQ(pj.size(), 2);
    EXPECT_EQ(pj[0].value(0).toString(), QStringLiteral("PHOTO.JPG"));
    EXPECT_EQ(pj[0].value(1).toByteArray(), QByteArray("first"));
    EXPECT_EQ(pj[1].value(0).toString(), QStringLiteral("PHOTO (2).JPG"));
    EXPECT_EQ(pj[1].value(1).toByteArray(), QByteArray("second"));
}

// Another local user plants links in the program folder's Tmp before the first start;
// replies to senders whose names look like shell commands then go out. No link is
// followed, every reply is addressed to the sender's whole address, and what the first
// start and the receive made is the user's alone.
TEST_F(CraftedMail, RepliesAfterAFirstStartFollowNoPlantedLinkAndAddressTheWholeSender)
{
    DovecotServer dovecot({{"alice", "a-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();
    const struct {
        QByteArray from;
        QString to;
    } senders[] = {
        {"\"$(touch x\" <a@b.fr>", QStringLiteral("a@b.fr")},
        {"\"$(touch x y\"@b.fr", QStringLiteral("\"$(touch x y\"@b.fr")},
        {"=?UTF-8?B?" + QStringLiteral("Łukasz `rm -rf ~` 🎉").toUtf8().toBase64() + "?= <lukasz@b.fr>",
         QStringLiteral("lukasz@b.fr")},
    };
    for (const auto &s : senders)
        dovecot.deliver("alice", message(s.from, QStringLiteral("Réponse %1").arg(&s - senders), plainText(EveryCharacter)));

    const QString tmp = programDir() + QStringLiteral("/Tmp");
    QDir(tmp).removeRecursively();
    ASSERT_TRUE(QDir().mkdir(tmp));
    ::chmod(QFile::encodeName(tmp).constData(), 0777);
    const QString victim = zelto::testing::tempDir() + QStringLiteral("/compte-rendu Łukasz.txt");
    zelto::testing::writeAll(victim, EveryCharacter.toUtf8());
    for (const char *name : {"Temp.html", "Temp.rtf"})
        ASSERT_TRUE(QFile::link(victim, tmp + QLatin1Char('/') + QLatin1String(name)));

    frmMain &w = start();
    addAccount(w, QStringLiteral("Cabinet"), dovecot.address(), QStringLiteral("alice"), QStringLiteral("a-secret"), true);
    ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
    EXPECT_EQ(zelto::testing::readAll(victim), EveryCharacter.toUtf8());

    for (const auto &s : senders) {
        SCOPED_TRACE(s.from.toStdString());
        show(w, QStringLiteral("Réponse %1").arg(&s - senders));
        // Planted again just before the reply, as a race would.
        QFile::remove(tmp + QStringLiteral("/Temp.rtf"));
        ASSERT_TRUE(QFile::link(victim, tmp + QStringLiteral("/Temp.rtf")));
        launcher.starts.clear();
        w.cmdReplyMessage_Click();
        EXPECT_EQ(zelto::testing::readAll(victim), EveryCharacter.toUtf8());
        EXPECT_FALSE(QFileInfo(tmp + QStringLiteral("/Temp.rtf")).isSymLink());
        EXPECT_TRUE(zelto::testing::readAll(tmp + QStringLiteral("/Temp.rtf")).contains("Message Original"));
        ASSERT_EQ(launcher.starts.size(), 1);
        EXPECT_TRUE(launcher.starts[0].first.endsWith(QLatin1String("ZeltoSendMail")));
        // The fields, from the hand-over file the argument names (0600, in the user's Tmp).
        const QString argument = launcher.starts[0].second.value(0);
        EXPECT_EQ(modeOf(tmp + u'/' + argument.mid(ComposeRequest::FilePrefix.size())), 0600);
        const auto fields = ComposeRequest::Decode(ComposeRequest::Received(argument).value_or(QString()));
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->value(ComposeRequest::To), s.to);
    }
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());

    EXPECT_EQ(modeOf(tmp), 0700);
    EXPECT_EQ(modeOf(tmp + QStringLiteral("/Temp.rtf")), 0600);
    // The key the password was sealed under: root's install-wide one, or the user's own.
    const QString key = QFile::exists(zelto::SecretStore::installKeyFile()) ? zelto::SecretStore::installKeyFile()
                                                                           : zelto::SecretStore::userKeyFile();
    EXPECT_EQ(modeOf(key), 0600);
    QStringList bases;
    for (const QString &folder : {programDir(), dataDir})
        for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.mdb"), QStringLiteral("*.adr")}, QDir::Files))
            bases << f.filePath();
    EXPECT_FALSE(bases.isEmpty());
    for (const QString &base : bases)
        EXPECT_EQ(modeOf(base), 0600) << base.toStdString();
    const QDir settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zelto"));
    EXPECT_EQ(modeOf(settings.path()), 0700);
    for (const QString &name : settings.entryList(QDir::Files))
        EXPECT_EQ(modeOf(settings.filePath(name)), 0600) << name.toStdString();
}

// A laboratory result of 400 KB sent as an unnamed RTF part (its copy beside it as a named
// RTF file), and a message whose delimiter lines carry text after the boundary. Both show
// their text; the result's copy, quotes and export carry the RTF's text, never its source.
TEST_F(CraftedMail, RtfBodiesAndDelimitersWithTextShowTheirText)
{
    DovecotServer dovecot({{"alice", "a-secret"}}, loopback(1), 110);
    ASSERT_TRUE(dovecot.error().isEmpty()) << dovecot.error().toStdString();

    // Every character as RTF writes it: escapes of the code page, Unicode beyond it.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n\\f0\\fs20 Cr\\'e9atinine "
                     "\\u8805? 5 \\'b5g/l, 25 \\'80, \\'9cd\\'e8me, \\u321?ukasz, \\u-10180?\\u-8311?\\par\r\n";
    int lines = 0;
    while (rtf.size() < 400 * 1024)
        rtf += "Ligne " + QByteArray::number(++lines) + " : r\\'e9sultat 32 \\'b5g/l.\\par\r\n";
    rtf += "}";
    const QString lastLine = QStringLiteral("Ligne %1 : résultat 32 µg/l.").arg(lines);
    const QString rtfSubject = QStringLiteral("Résultat RTF");
    dovecot.deliver("alice", message("labo@bio.fr", rtfSubject,
                                     "Content-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n--sep\r\n"
                                     "Content-Type: text/rtf\r\n\r\n" + rtf + "\r\n--sep\r\n"
                                     "Content-Type: text/rtf; name=\"copie.rtf\"\r\n\r\n{\\rtf1 copie}\r\n--sep--\r\n"));
    dovecot.deliver("alice", message("labo@bio.fr", QStringLiteral("Délimiteurs"),
                                     "Content-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n--sep  partie 1\r\n"
                                         + plainText(EveryCharacter) + "--sep\tpartie 2\r\n"
                                         + filePart(QStringLiteral("rapport.pdf"), "application/pdf", "%PDF-1.4\n")
                                         + "--sep-- fin\r\nepilogue\r\n"));

    const QString hprim = practice_test::freshDir("hprim");
    setting("Account", "HPRIMPath", hprim);
    frmMain &w = start();
    practice::ConnectMainWindow(w);
    addAccount(w, QStringLiteral("Cabinet"), dovecot.address(), QStringLiteral("alice"), QStringLiteral("a-secret"), true);
    ASSERT_TRUE(receive(w, 0)) << statusLines(w).join("\n").toStdString();
    ASSERT_EQ(subjects().size(), 2) << subjects().join(", ").toStdString();

    const auto holdsTheText = [&](const QString &text) {
        EXPECT_TRUE(text.contains(QStringLiteral("Créatinine ") + EveryCharacter)) << text.left(300).toStdString();
        EXPECT_TRUE(text.contains(lastLine)) << "the whole result";
        EXPECT_FALSE(text.contains(QLatin1String("\\par")) || text.contains(QLatin1String("\\'")))
            << text.left(300).toStdString();
    };

    show(w, QStringLiteral("Délimiteurs"));
    EXPECT_TRUE(w.HtmlMailText->document()->toPlainText().contains(EveryCharacter));
    EXPECT_FALSE(w.HtmlMailText->document()->toPlainText().contains(QLatin1String("--sep")));
    ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvAttachments->topLevelItem(0)->text(0), QStringLiteral("rapport.pdf"));

    for (const bool htmlView : {true, false}) {
        SCOPED_TRACE(htmlView ? "HTML view" : "text view");
        w.CheckHTML->setChecked(htmlView);
        show(w, rtfSubject);
        holdsTheText((htmlView ? w.HtmlMail->document() : w.HtmlMailText->document())->toPlainText());
    }
    ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvAttachments->topLevelItem(0)->text(0), QStringLiteral("copie.rtf"));

    QGuiApplication::clipboard()->clear();
    w.mnuSelectAll_Click();
    w.mnuCopy_Click();
    holdsTheText(QGuiApplication::clipboard()->text());

    // The reply's and the forward's quotes, as the composer reads them.
    const QString handedOver = programDir() + QStringLiteral("/Tmp/Temp.rtf");
    for (const bool forward : {false, true}) {
        SCOPED_TRACE(forward ? "forward" : "reply");
        QFile::remove(handedOver);
        forward ? w.cmdTranfertMessage_Click() : w.cmdReplyMessage_Click();
        holdsTheText(zelto::PageText(zelto::RtfPage(zelto::fromAnsi(zelto::testing::readAll(handedOver)))));
    }

    practice_test::answerPatient(true);
    scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [](QDialog *) { return int(QDialog::Accepted); });
    w.ExportHPRIM_Click();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    const auto exported = practice_test::rows(hprim + QStringLiteral("Resultat.mdb"),
                                              QStringLiteral("SELECT TEXTE, HtmlMessage, RtfMessage FROM RESULTAT"));
    ASSERT_EQ(exported.size(), 1);
    holdsTheText(exported[0].value(0).toString());
    holdsTheText(zelto::PageText(exported[0].value(1).toString()));
    holdsTheText(zelto::PageText(zelto::RtfPage(exported[0].value(2).toString())));
}

} // namespace
