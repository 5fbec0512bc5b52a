// The archive client's and the directory synchronisation tool's windows.
#include "apps/archive/ArchiveFixture.h"

#include "apps/archive/ArchiveLogin.h"
#include "apps/archive/ArchiveMain.h"
#include "apps/archive/ArchiveOptions.h"
#include "apps/companions/rosterlink/API_Var_Config.h"
#include "apps/companions/rosterlink/frmAnnuaire.h"
#include "apps/companions/rosterlink/frm_OuvrirBase.h"
#include "apps/archive/ArchiveStartup.h"
#include "mainwindow/display/ListColumns.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "layout/Readable.h"
#include "platform/dialogs/Dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

using layout_test::expectReadable;
using zelto::testing::scriptedDialogs;

class ArchiveWindows : public ArchiveFixture {};

TEST_F(ArchiveWindows, MainWindowAndItsDialogs)
{
    // The real pictures of the program folder, loaded as the program loads them.
    QDir().mkpath(program + QStringLiteral("/rsc"));
    const QDir rsc(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/rsc"));
    for (const QString &f : rsc.entryList(QDir::Files))
        QFile::copy(rsc.filePath(f), program + QStringLiteral("/rsc/") + f);
    // A user's unread results from a laboratory, more than the list shows at once.
    const QString user = QStringLiteral("Łukasiewicz Zoë");
    for (int i = 1; i <= 20; ++i)
        addResult(QStringLiteral("DUPONT-MARTIN"), QStringLiteral("Marie-Hélène"), QStringLiteral("05/11/1962"), user,
                  false, QStringLiteral("-=> DUPONT-MARTIN Marie-Hélène - Résultats %1 ≥ 5 µg/l").arg(i));
    {
        zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
        resultat.exec(QStringLiteral("UPDATE RESULTAT SET [From] = ?"), {ListColumns::SenderSample});
    }
    ASSERT_TRUE(ArchiveClient::LocateArchiveDatabases());
    ASSERT_TRUE(ArchiveClient::OpenConn());
    ArchiveClient::CurrentUser = user;
    auto main = std::make_unique<ArchiveClient::frmMain>();
    main->Form_Load();
    main->ResetButtonColor();
    ASSERT_FALSE(main->Image1->icon().isNull());
    ASSERT_TRUE(main->TV1_Set());
    ASSERT_EQ(main->lvMessages->topLevelItemCount(), 20);
    // A first start saves no placement: the window opens at its layout's size, which must
    // fit a practice's 1024 x 768 screen and keep the designed least size.
    main->show();
    QCoreApplication::processEvents();
    const QSize startSize = main->size();
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(QRect(QPoint(0, 0), startSize))) << startSize.width() << "x" << startSize.height();
    EXPECT_GE(startSize.width(), Forms::toPixels(12090));
    EXPECT_GE(startSize.height(), Forms::toPixels(8220));
    const QStringList band = {QStringLiteral("EditTools_*"), QStringLiteral("OptionTool_*")};
    expectReadable(main.get(), QStringLiteral("ZeltoMessage_frmMain"), band, startSize);
    // The sender's address, the date and the user whole with the default widths, in bold with
    // the scroll bar that the rows bring; the subject gives the room.
    ASSERT_TRUE(main->lvMessages->verticalScrollBar()->isVisibleTo(main->lvMessages));
    layout_test::expectWholeValues(main.get(), startSize, main->lvMessages->header(),
                                   {{0, ListColumns::SenderSample},
                                    {2, QStringLiteral("2024/12/28 18:08:08")},
                                    {3, user}});
    // After the HTML view's warning was accepted: the zoom is put away, the rest stays whole.
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("Attention : L'affichage sous format HTML"));
    main->CheckHTML->setChecked(true);
    main->CheckHTML_Click();
    expectReadable(main.get(), QStringLiteral("ZeltoMessage_frmMain_HTML"), band, startSize);
    expectReadable(std::make_unique<ArchiveClient::frmPath>(), QStringLiteral("ZeltoMessage_frmPath"));
    expectReadable(std::make_unique<ArchiveClient::frmLogin>(), QStringLiteral("ZeltoMessage_frmLogin"));
    // Every tab of the options, the HPRIM one with its advice shown as when its folder is typed.
    auto options = std::make_unique<ArchiveClient::frmOptionsGeneral>();
    options->HPRIMPath->setText(QStringLiteral("/home/cabinet/Documents/HPRIM/"));
    for (int tab = 0; tab < options->SSTab1->count(); ++tab) {
        options->SSTab1->setCurrentIndex(tab);
        if (tab == options->SSTab1->count() - 1) options->Label6->show();
        expectReadable(options.get(), QStringLiteral("ZeltoMessage_frmOptionsGeneral_%1").arg(tab));
    }
    main.reset();
    if (SystemTray::isLoaded()) SystemTray::Unload();
}

TEST(RosterlinkWindows, ChooserAndSynchronisation)
{
    for (const bool premium : {false, true}) {
        const API_Var_Config::Edition &edition =
            premium ? API_Var_Config::PremiumEdition() : API_Var_Config::StandardEdition();
        const QString program = premium ? QStringLiteral("RosterlinkPremium") : QStringLiteral("Rosterlink");
        expectReadable(std::make_unique<rosterlink::frm_OuvrirBase>(edition), program + QStringLiteral("_frm_OuvrirBase"));
        expectReadable(std::make_unique<frmAnnuaire>(edition), program + QStringLiteral("_frmAnnuaire"));
    }
}

} // namespace
