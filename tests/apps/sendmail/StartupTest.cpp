// ZeltoSendMail from its start to its composing window, the options of its menus, and
// its closing.
#include "ComposerFixture.h"
#include "support/CancelRoads.h"
#include "apps/sendmail/SenderProcedures.h"
#include "apps/sendmail/frmOptionsGeneral.h"
#include "common/smallwindows/frmSplash.h"
#include "common/windows/Help.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>
#include <QSqlRecord>
#include <QUrl>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <sys/stat.h>

using namespace composer_test;
using namespace zelto::dialogs;

namespace {

class Startup : public Composer {};

TEST_F(Startup, FirstStartCreatesTheDatabaseAndTheOptionMirrors)
{
    ASSERT_FALSE(QFile::exists(data + QStringLiteral("data.mdb")));
    frmMail &w = start();
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("data.mdb")));
    EXPECT_EQ(Conn.path(), data + QStringLiteral("data.mdb"));
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_FALSE(frmSplash::isLoaded());
    EXPECT_TRUE(ActivationDone);

    EXPECT_TRUE(w.mnuSendOut->isChecked());
    EXPECT_TRUE(w.mnuRTFCopie->isChecked());
    EXPECT_FALSE(w.mnuHTML->isChecked());
    EXPECT_EQ(getSetting("Account", "SendOut"), QStringLiteral("1"));
    EXPECT_EQ(getSetting("Account", "RTFCopie"), QStringLiteral("1"));
    EXPECT_EQ(getSetting("Account", "HTML"), QStringLiteral("Faux"));
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Account"), QStringLiteral("SendOut")), QStringLiteral("Vrai"));
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Account"), QStringLiteral("RTFCopie")), QStringLiteral("Vrai"));
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Account"), QStringLiteral("HTML")), QStringLiteral("Faux"));

    EXPECT_FALSE(w.MnuAide->isEnabled());
    EXPECT_FALSE(w.Command2->isHidden());
    // The hand-over and attachment folders and the base are the user's alone.
    const auto mode = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 07777;
    };
    EXPECT_TRUE(QFileInfo(program + QStringLiteral("/PJ")).isDir());
    EXPECT_TRUE(QFileInfo(program + QStringLiteral("/Tmp")).isDir());
    EXPECT_EQ(mode(program + QStringLiteral("/PJ")), 0700u);
    EXPECT_EQ(mode(program + QStringLiteral("/Tmp")), 0700u);
    EXPECT_EQ(mode(data + QStringLiteral("data.mdb")), 0600u);
    EXPECT_EQ(w.cboPriority->currentText(), QStringLiteral("Normale"));
    EXPECT_EQ(w.focusWidget(), w.cbCompte);
    EXPECT_EQ(w.Image1->toolTip(), QStringLiteral("La fonction Apicrypt ne semble pas installée"));
}

TEST_F(Startup, OptionsAcceptedBeforeAnyComposerKeepWhatAComposerPutsInForce)
{
    // The options window's OK on a fresh settings store writes what it shows: a composer started
    // then keeps messages in the outbox and writes plain text, as one started first does.
    {
        sendmail::frmOptionsGeneral options;
        options.Form_Load();
        options.cmdApply_Click();
    }
    frmMail &w = start(QStringLiteral("NEW"));
    EXPECT_TRUE(w.mnuSendOut->isChecked());
    EXPECT_TRUE(w.mnuRTFCopie->isChecked());
    EXPECT_FALSE(w.mnuHTML->isChecked());
    EXPECT_FALSE(w.SendAsHtml);
    EXPECT_EQ(getSetting("Account", "SendOut"), QStringLiteral("1"));
    EXPECT_EQ(getSetting("Account", "HTML"), QStringLiteral("Faux"));
}

TEST_F(Startup, HtmlOptionIsMarkedOnlyByTheTrueWord)
{
    const struct {
        const char *stored;
        bool marked;
    } cases[] = {{"vrai", true}, {"Vrai", true}, {"1", false}, {"-1", false}, {"Faux", false}};
    for (const auto &c : cases) {
        setting("Account", "HTML", QLatin1String(c.stored));
        frmMail &w = start(QStringLiteral("NEW"));
        EXPECT_EQ(w.mnuHTML->isChecked(), c.marked) << c.stored;
        EXPECT_EQ(w.SendAsHtml, c.marked) << c.stored;
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActivationDone = false;
    }
}

TEST_F(Startup, OldAccountOfTheSettingsBecomesTheFirstRow)
{
    setting("Account", "TxtAccountName", QStringLiteral("Cabinet"));
    setting("Account", "txtServer", QStringLiteral("smtp.cabinet.fr"));
    setting("Account", "txtfromaddress", QStringLiteral("dr@cabinet.fr"));
    setting("Account", "txtfromname", QStringLiteral("Dr Martin"));
    setting("Account", "ckLogin", QStringLiteral("1"));
    frmMail &w = start(QStringLiteral("NEW"));
    const QList<Accounts::Account> all = Accounts::InTableOrder(Conn);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].Compte, QStringLiteral("Cabinet"));
    EXPECT_EQ(all[0].smtpserver, QStringLiteral("smtp.cabinet.fr"));
    EXPECT_EQ(all[0].Email, QStringLiteral("dr@cabinet.fr"));
    EXPECT_TRUE(all[0].AuthSMTP);
    EXPECT_EQ(w.cbCompte->currentText(), QStringLiteral("Cabinet"));
}

TEST_F(Startup, AccountSelectionByName)
{
    addAccount(QStringLiteral("Alpha"), QStringLiteral("a"), QStringLiteral("a@a.fr"));
    addAccount(QStringLiteral("Beta"), QStringLiteral("b"), QStringLiteral("b@b.fr"));
    const struct {
        const char *name, *selected;
    } cases[] = {{"beta", "Beta"}, {"Gamma", "Alpha"}, {"", "Alpha"}};
    for (const auto &c : cases) {
        setting("Account", "TxtAccountName", QLatin1String(c.name));
        frmMail &w = start(QStringLiteral("NEW"));
        EXPECT_EQ(w.cbCompte->count(), 2);
        EXPECT_EQ(w.cbCompte->currentText(), QLatin1String(c.selected)) << c.name;
        // No account is added while the table has rows.
        EXPECT_EQ(Accounts::InTableOrder(Conn).size(), 2);
        frmMail::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ActivationDone = false;
    }
}

// Closing removes only the outbox rows that hold nothing anyone wrote (no recipient, no
// subject, no text, no attachment), whatever their account; a row without From that holds any
// of these (another program's, an older version's) stays, to be sent or named by the send-all.
TEST_F(Startup, ClosingRemovesOnlyRowsThatHoldNothingWritten)
{
    addAccount(QStringLiteral("Alpha"), QStringLiteral("a"), QStringLiteral("a@a.fr"));
    const struct Row {
        const char *name;
        QVariant to, from, cc, subject, message, html, attachments, compte;
        bool stays;
    } rows[] = {
        {"empty", "", "", {}, {}, {}, {}, {}, "Alpha", false},
        {"nulls and blanks of every kind", {}, {}, QStringLiteral(" \t\u00a0\r\n"), QStringLiteral("  "), QStringLiteral("\r\n"),
         {}, QStringLiteral(" "), "Autre", false},
        {"a recipient", "x@y.fr", "x@y.fr", {}, {}, {}, {}, {}, "Alpha", true},
        {"a recipient without From", QStringLiteral("łukasz@labo.fr"), {}, {}, {}, {}, {}, {}, "Alpha", true},
        {"a copy only", "", "", QStringLiteral("sec@cabinet.fr"), {}, {}, {}, {}, "Alpha", true},
        {"an older version's, subject and text, To only blanks", QStringLiteral("   "), {},
         {}, QStringLiteral("Résultat ≥ 5 µg/l, œdème"), QStringLiteral("Łukasz, 🎉"), {}, {}, "Autre", true},
        {"a subject only", {}, {}, {}, QStringLiteral("Bilan"), {}, {}, {}, "", true},
        {"a text only", {}, "", {}, {}, QStringLiteral("Texte"), {}, {}, "Alpha", true},
        {"a page only", {}, "", {}, {}, {}, QStringLiteral("<p>Texte</p>"), {}, "Alpha", true},
        {"an attachment only", {}, {}, {}, {}, {}, {}, QStringLiteral("/cabinet/PJ/bilan.pdf"), "Alpha", true},
    };
    QMap<qint64, QString> ids;
    {
        zelto::db::Database db;
        createMailDatabase(db);
        for (const Row &r : rows) {
            db.exec(QStringLiteral("INSERT INTO OutBox ([To], [From], CCLong, Subject, Message, HTMLMessage, Attachements, "
                                   "Compte) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {r.to, r.from, r.cc, r.subject, r.message, r.html, r.attachments, r.compte});
            ids[db.lastInsertId()] = QString::fromUtf8(r.name);
        }
    }
    frmMail &w = start(QStringLiteral("NEW"));
    w.txtTo->setEditText(QStringLiteral("half@typed"));
    w.txtSubject->setText(QStringLiteral("à moitié"));
    dialogs().answerMessage(zelto::dialogs::vbYes, QStringLiteral("ni envoyé ni déposé"));
    w.mnuQuit->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frmMail::isLoaded());
    EXPECT_EQ(endCodes, QList<int>({0}));
    zelto::db::Database db(data + QStringLiteral("data.mdb"));
    QStringList left;
    for (const QSqlRecord &r : db.query(QStringLiteral("SELECT id FROM OutBox ORDER BY id")))
        left << ids.value(r.value(0).toLongLong());
    QStringList staying;
    for (const Row &r : rows)
        if (r.stays)
            staying << QString::fromUtf8(r.name);
    EXPECT_EQ(left, staying);
}

// Quit and the title bar's ✕ ask before typed work is lost; "Non" keeps the window as it is.
TEST_F(Startup, LeavingTypedWorkAsksFirst)
{
    addAccount(QStringLiteral("Alpha"), QStringLiteral("a"), QStringLiteral("a@a.fr"));
    const QString attachment = program + QStringLiteral("/PJ/résultat.pdf");
    writeAll(attachment, "%PDF-1.4");
    struct Case {
        const char *name;
        std::function<void(frmMail &)> type; // nullptr: nothing typed
    };
    const Case cases[] = {
        {"nothing typed", nullptr},
        {"body", [](frmMail &w) { w.rtfMail->setText(zelto::testing::TypedBeyondAnsi); }},
        {"recipient", [](frmMail &w) { w.txtTo->setEditText(QStringLiteral("lukasz@labo.fr")); }},
        {"subject", [](frmMail &w) { w.txtSubject->setText(QStringLiteral("Résultat ≥ 5 µg/l")); }},
        {"attachment", [&attachment](frmMail &w) { w.txtAttach->setText(attachment); }},
    };
    const QString question = QStringLiteral("ni envoyé ni déposé");
    for (const Case &c : cases) {
        for (const bool cross : {false, true}) {
            const std::string name = std::string(c.name) + (cross ? " / ✕" : " / Quitter");
            const auto leave = [cross](frmMail &w) {
                if (cross)
                    zelto::testing::closeFromTitleBar(&w);
                else
                    w.mnuQuit->trigger();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            };
            frmMail &w = start(QStringLiteral("NEW"));
            const qsizetype before = dialogs().shown().size();
            if (c.type) {
                c.type(w);
                const QString typed = w.rtfMail->Text() + w.txtTo->currentText() + w.txtSubject->text() +
                                      w.txtAttach->text();
                // "Non": the window stays, every field as typed.
                dialogs().answerMessage(zelto::dialogs::vbNo, question);
                leave(w);
                ASSERT_TRUE(frmMail::isLoaded()) << name;
                EXPECT_EQ(dialogs().shown().size(), before + 1) << name;
                EXPECT_EQ(dialogs().shown().last().buttons(), zelto::dialogs::vbYesNo) << name;
                EXPECT_EQ(w.rtfMail->Text() + w.txtTo->currentText() + w.txtSubject->text() + w.txtAttach->text(),
                          typed)
                    << name;
                // "Oui": it closes.
                dialogs().answerMessage(zelto::dialogs::vbYes, question);
            }
            leave(w);
            EXPECT_FALSE(frmMail::isLoaded()) << name;
            EXPECT_EQ(dialogs().shown().size(), before + (c.type ? 2 : 0)) << name;
            ActivationDone = false;
        }
    }
}

TEST_F(Startup, SecondActivationDoesNothing)
{
    frmMail &w = start(QStringLiteral("a@b.fr§§§Sujet§Corps"));
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Sujet"));
    EXPECT_EQ(w.focusWidget(), w.rtfMail);
    StartCommand = QStringLiteral("c@d.fr§§§Autre§Texte");
    w.cbCompte->setFocus();
    w.Form_Activate();
    EXPECT_EQ(w.txtSubject->text(), QStringLiteral("Sujet"));
    EXPECT_EQ(w.focusWidget(), w.cbCompte);
}

TEST_F(Startup, HelpEntryOpensTheSuitesHelpPages)
{
    writeAll(program + QStringLiteral("/Aide/Index.htm"), "<html></html>");
    QList<QUrl> opened;
    const Help::Opener previous = Help::SetOpener([&opened](const QUrl &u) {
        opened << u;
        return true;
    });
    frmMail &w = start(QStringLiteral("NEW"));
    EXPECT_TRUE(w.MnuAide->isEnabled());
    w.MnuAide->trigger();
    Help::SetOpener(previous);
    // The page the mail client opens too.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(program + QStringLiteral("/Aide/Index.htm"))});
}

TEST_F(Startup, OptionsWindowFromTheOptionsMenu)
{
    frmMail &w = start(QStringLiteral("NEW"));
    EXPECT_TRUE(w.mnuSendOut->isChecked());
    auto *menu = w.findChild<QMenu *>(QStringLiteral("mnuOptions"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions().contains(w.mnuOptionsGeneral));
    EXPECT_TRUE(w.mnuOptionsGeneral->isVisible());
    EXPECT_TRUE(w.mnuOptionsGeneral->isEnabled());
    EXPECT_EQ(w.mnuOptionsGeneral->text(), QStringLiteral("Options..."));

    // What is chosen there is what the next message follows.
    dialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [](QDialog *d) {
        auto *o = static_cast<sendmail::frmOptionsGeneral *>(d);
        EXPECT_FALSE(o->ImmediatePost->isChecked());
        o->ImmediatePost->setChecked(true);
        o->Format[0]->setChecked(true);
        o->cmdOK_Click();
        return int(QDialog::Accepted);
    });
    w.mnuOptionsGeneral->trigger();
    EXPECT_TRUE(dialogs().allAnswered());
    EXPECT_EQ(getSetting("Account", "SendOut"), QStringLiteral("0"));
    EXPECT_FALSE(w.mnuSendOut->isChecked());
    EXPECT_TRUE(w.mnuHTML->isChecked());
    EXPECT_TRUE(w.SendAsHtml);
}

TEST_F(Startup, UnusableDatabaseEndsTheProgram)
{
    QDir().mkpath(data + QStringLiteral("data.mdb"));
    dialogs().answerMessage(vbOK, QStringLiteral("Le programme ne peut ouvrir la base de données."));
    frmMail::Form_Initialize(QStringLiteral("NEW"));
    frmMail &w = frmMail::instance();
    EXPECT_TRUE(w.LoadFailed);
    EXPECT_EQ(endCodes, QList<int>({1}));
    // The existing entry is left as it was.
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("data.mdb")).isDir());
}

TEST_F(Startup, OptionMenusStoreBothMirrors)
{
    frmMail &w = start(QStringLiteral("NEW"));
    w.mnuSendOut->trigger();
    EXPECT_FALSE(w.mnuSendOut->isChecked());
    EXPECT_EQ(getSetting("Account", "SendOut"), QStringLiteral("0"));
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Account"), QStringLiteral("SendOut")), QStringLiteral("Faux"));
    w.mnuRTFCopie->trigger();
    EXPECT_EQ(getSetting("Account", "RTFCopie"), QStringLiteral("0"));
    w.mnuHTML->trigger();
    EXPECT_TRUE(w.SendAsHtml);
    EXPECT_EQ(getSetting("Account", "HTML"), QStringLiteral("Vrai"));
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Account"), QStringLiteral("HTML")), QStringLiteral("Vrai"));
}

TEST_F(Startup, PracticeSoftwareGetsItsCountFile)
{
    const QString practice = addPractice();
    start(QStringLiteral("NEW"));
    EXPECT_TRUE(PravenaPresent);
    EXPECT_TRUE(QFile::exists(practice + QStringLiteral("System/Mails/OutBox.nb")));
}

} // namespace
