// Every window of the six programs, shown offscreen at its default size, then with the
// application font 1.25 and 1.5 times larger: each visible control lies inside its window,
// covers no sibling and shows its whole caption. A picture of each window is left in the
// build's tests/layout folder for a person to look at.
#include "mainwindow/MainWindowFixture.h"

#include "addressbook/FrmLoadAnnuaireApycrypt.h"
#include "addressbook/PhoneBook.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "common/smallwindows/frmSplash.h"
#include "common/windows/About.h"
#include "common/windows/Explorer.h"
#include "crypt/frmEncryption.h"
#include "crypt/frmPassword.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/web/AccountsWindowFields.h"
#include "mailstore/web/FrmAutoConfigApicrypt.h"
#include "mailstore/web/frmStatus.h"
#include "practice/windows/ExportSession.h"
#include "practice/windows/frmHPRIM.h"
#include "practice/windows/frmPatient.h"
#include "practice/windows/frmUserSelect.h"
#include "practice/windows/frm_OuvrirBase.h"
#include "settings/database/frmBaseMove.h"
#include "settings/folders/frmDossiers.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/ruleswindow/FrmRules.h"
#include "settings/ruleswindow/frmEditRule.h"
#include "settings/users/frmLogin.h"
#include "layout/Readable.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <functional>
#include <memory>

namespace {

using layout_test::expectReadable;

class NoUsers final : public UserProcedures {
public:
    bool Ajout_Users(const QString &, const QString &, const QString &, const QString &, const QString &,
                     const QString &, bool, const QString &) override
    {
        return false;
    }
    bool Modif_Users(qint32, const QString &, const QString &, const QString &, const QString &, const QString &,
                     const QString &, bool, const QString &) override
    {
        return false;
    }
};

} // namespace

// The mail client's windows, with the program started as it is on a desktop.
class MailClientWindows : public MainWindow {};

TEST_F(MailClientWindows, MainWindowAndItsDialogs)
{
    frmMain &main = start();
    // The ribbon keeps the rows of the tabs not chosen below the band's visible part.
    const QStringList ribbon = {QStringLiteral("EditTools_*"), QStringLiteral("OptionTool_*")};
    expectReadable(&main, QStringLiteral("ZeltoMail_frmMain"), ribbon);

    // The attachments page with everything it can show: its controls, the fit box and both
    // export buttons; the message text under it must not show through.
    main.show();
    main.HtmlMailText->setPlainText(QString(400, u'M'));
    main.TabStrip1->Tabs->setCurrentIndex(1);
    for (QWidget *w : {static_cast<QWidget *>(main.Check1), static_cast<QWidget *>(main.Label3),
                       static_cast<QWidget *>(main.ExportPJ), static_cast<QWidget *>(main.ExportHPRIM)})
        w->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(main.Frame5->isVisible());
    const QRect page = main.Frame5->geometry();
    const QImage withText = main.grab(page).toImage();
    main.HtmlMailText->clear();
    EXPECT_EQ(main.grab(page).toImage(), withText) << "the message text shows through the attachments page";
    expectReadable(&main, QStringLiteral("ZeltoMail_frmMain_PiecesJointes"), ribbon);
    main.show();
    main.TabStrip1->Tabs->setCurrentIndex(0);
    main.ExportHPRIM->hide();
    expectReadable(&frmOptions::instance(), QStringLiteral("ZeltoMail_frmOptions"));
    expectReadable(std::make_unique<frmOptionsGeneral>(), QStringLiteral("ZeltoMail_frmOptionsGeneral"));
    expectReadable(std::make_unique<FrmRules>(), QStringLiteral("ZeltoMail_FrmRules"));
    expectReadable(std::make_unique<frmEditRule>(), QStringLiteral("ZeltoMail_frmEditRule"));
    expectReadable(std::make_unique<frmDossiers>(), QStringLiteral("ZeltoMail_frmDossiers"));
    expectReadable(std::make_unique<frmBaseMove>(), QStringLiteral("ZeltoMail_frmBaseMove"));
    NoUsers users;
    expectReadable(std::make_unique<frmLogin>(&users), QStringLiteral("ZeltoMail_frmLogin"));
    expectReadable(&FrmLoadAnnuaireApycrypt::instance(), QStringLiteral("ZeltoMail_FrmLoadAnnuaireApycrypt"));
    expectReadable(&About::instance(), QStringLiteral("ZeltoMail_About"));
    expectReadable(&frmAfficheMessage::instance(), QStringLiteral("ZeltoMail_frmAfficheMessage"));
    expectReadable(&frmEncryption::instance(), QStringLiteral("ZeltoMail_frmEncryption"));
    expectReadable(std::make_unique<frmPassword>(), QStringLiteral("ZeltoMail_frmPassword"));
    QListWidget status;
    expectReadable(std::make_unique<frmStatus>(&status), QStringLiteral("ZeltoMail_frmStatus"));
    WidgetAccountsFields fields(&frmOptions::instance());
    expectReadable(std::make_unique<FrmAutoConfigApicrypt>(fields), QStringLiteral("ZeltoMail_FrmAutoConfigApicrypt"));
    practice::ExportSession session;
    expectReadable(std::make_unique<frmUserSelect>(session), QStringLiteral("ZeltoMail_frmUserSelect"));
    expectReadable(std::make_unique<frmHPRIM>(session), QStringLiteral("ZeltoMail_frmHPRIM"));
    // The identity alone, then beside the search in the practice's patient base.
    frmPatient patient(session);
    expectReadable(&patient, QStringLiteral("ZeltoMail_frmPatient"));
    patient.SearchFrame->show();
    expectReadable(&patient, QStringLiteral("ZeltoMail_frmPatient_Recherche"));
    // The import ticker waits below the window until an import runs.
    expectReadable(&PhoneBook::instance(), QStringLiteral("ZeltoMail_PhoneBook"), {QStringLiteral("NewsTicker1")});
}
