// Every window of the mail client that can be left without OK, left each way it offers
// (its cancel button, Escape, the title bar's ✕) after the user typed in it: settings,
// databases and files stay as they were, and the caller acts on nothing.
#include "MainWindowFixture.h"

#include "crypt/frmPassword.h"
#include "platform/db/Database.h"
#include "platform/paths/Paths.h"
#include "platform/secrets/SecretStore.h"
#include "settings/database/MaintenanceTab.h"
#include "settings/folders/frmDossiers.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/ruleswindow/FrmRules.h"
#include "settings/ruleswindow/RuleHandOver.h"
#include "settings/ruleswindow/frmEditRule.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <map>

using zelto::testing::scriptedDialogs;

namespace {

const QString Typed = QStringLiteral("≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉");

// Every file below these folders with a digest of its bytes.
std::map<QString, QByteArray> snapshot(const QStringList &folders)
{
    std::map<QString, QByteArray> files;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                files[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
    }
    return files;
}

enum class Way { CancelButton, Escape, Cross };
const char *wayName(Way w)
{
    return w == Way::CancelButton ? "cancel button" : w == Way::Escape ? "Escape" : "title bar ✕";
}

// The user's part in the window: type, then leave it `way`.
int leave(QDialog *d, Way way, const char *cancelButton, const std::function<void(QDialog *)> &type)
{
    d->show();
    QCoreApplication::processEvents();
    type(d);
    switch (way) {
    case Way::CancelButton: {
        auto *button = d->findChild<QPushButton *>(QLatin1String(cancelButton));
        EXPECT_NE(button, nullptr) << cancelButton;
        if (button)
            button->click();
        break;
    }
    case Way::Escape: {
        QWidget *focus = d->focusWidget() ? d->focusWidget() : d;
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
    }
    case Way::Cross:
        d->close();
        break;
    }
    const int result = d->result();
    d->hide();
    return result;
}

class CancelRoads : public MainWindow {};

} // namespace

TEST_F(CancelRoads, EveryWayOutButOKChangesNothing)
{
    start();
    const QString book = zelto::paths::programDir() + QStringLiteral("/adressbook.adr");
    if (!QFile::exists(book))
        ASSERT_TRUE(QFile::copy(zelto::paths::findCaseInsensitive(zelto::paths::programDir(), QStringLiteral("AdressBook.sys")),
                                book));
    QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
    {
        zelto::db::Database b;
        b.open(book);
        b.exec(QStringLiteral("DELETE FROM tblPhoneBook WHERE Email = 'dupont@exemple.fr'"));
        b.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email, Zeltocrypt) VALUES "
                              "('DUPONT', 'Jean', 'dupont@exemple.fr', ?)"),
               {zelto::SecretStore::protect(QStringLiteral("secret1"))});
    }
    const QString otherFolder = zelto::testing::tempDir() + QLatin1Char('/');
    const QString settingsFolder = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));

    struct Road {
        const char *name;
        const char *dialog;       // objectName of the window
        const char *cancelButton; // nullptr: the window has none
        std::function<void(QDialog *)> type;
        // Opens the window the way the program does; checks what the caller did after it.
        std::function<void()> run;
    };
    const Road roads[] = {
        {"another data folder", "frmBaseMove", nullptr, [](QDialog *) {},
         [&] {
             frmOptionsGeneral options;
             const QString shown = options.DataBasePathTxt->text();
             scriptedDialogs().answerFile({otherFolder});
             options.Maintenance->Command4_Click();
             EXPECT_EQ(options.DataBasePathTxt->text(), shown) << "OK of the options would move the base";
             EXPECT_FALSE(QFile::exists(otherFolder + QStringLiteral("data.mdb")));
         }},
        {"pass code", "frmPassword", "cmdCancel",
         [](QDialog *d) { d->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(Typed); },
         [] {
             PassCodeAddress = QStringLiteral("dupont@exemple.fr");
             frmPassword::Show();
             EXPECT_EQ(PassCode, QString()) << "no pass code for the message";
         }},
        {"options", "frmOptionsGeneral", "cmdCancel",
         [](QDialog *d) {
             auto *w = static_cast<frmOptionsGeneral *>(d);
             w->PostAndQuit->setChecked(!w->PostAndQuit->isChecked());
             w->ApiCryptPath->setText(Typed);
         },
         [] {
             frmOptionsGeneral options;
             zelto::dialogs::execDialog(&options);
         }},
        {"folders, a folder being made", "frmDossiers", "Command6",
         [](QDialog *d) {
             auto *w = static_cast<frmDossiers *>(d);
             w->Command1->click();
             w->Text1->setText(Typed);
         },
         [] {
             frmDossiers folders;
             zelto::dialogs::execDialog(&folders);
         }},
        {"a new rule", "frmEditRule", "Command1",
         [](QDialog *d) {
             auto *w = static_cast<frmEditRule *>(d);
             w->Text1->setText(Typed);
             w->Text2->setText(Typed);
         },
         [] {
             FrmRules rules;
             const int before = rules.ListView1->topLevelItemCount();
             rules.Command1_Click();
             EXPECT_EQ(rules.ListView1->topLevelItemCount(), before) << "no rule added";
         }},
    };

    for (const Road &road : roads) {
        for (const Way way : {Way::CancelButton, Way::Escape, Way::Cross}) {
            if (way == Way::CancelButton && !road.cancelButton)
                continue;
            SCOPED_TRACE(std::string(road.name) + ", " + wayName(way));
            scriptedDialogs().reset();
            bool shown = false, crossOffered = true;
            scriptedDialogs().answerDialog(QLatin1String(road.dialog), [&](QDialog *d) {
                shown = true;
                const Qt::WindowFlags flags = d->windowFlags();
                crossOffered = !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
                if (way == Way::Cross && !crossOffered)
                    return int(QDialog::Rejected);
                return leave(d, way, road.cancelButton, road.type);
            });
            const auto before = snapshot({settingsFolder, zelto::paths::programDir(), dataDir, otherFolder});
            road.run();
            EXPECT_TRUE(shown);
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            const auto after = snapshot({settingsFolder, zelto::paths::programDir(), dataDir, otherFolder});
            for (const auto &[path, digest] : after) {
                const auto was = before.find(path);
                EXPECT_TRUE(was != before.end() && was->second == digest) << "changed: " << path.toStdString();
            }
            EXPECT_EQ(before.size(), after.size()) << "a file came or went";
        }
    }
}
