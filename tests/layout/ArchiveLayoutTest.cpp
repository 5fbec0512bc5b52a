// The archive client's and the directory synchronisation tool's windows.
#include "apps/archive/ArchiveFixture.h"

#include "apps/archive/ArchiveLogin.h"
#include "apps/archive/ArchiveMain.h"
#include "apps/archive/ArchiveOptions.h"
#include "apps/companions/rosterlink/API_Var_Config.h"
#include "apps/companions/rosterlink/frmAnnuaire.h"
#include "apps/companions/rosterlink/frm_OuvrirBase.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "layout/Readable.h"

namespace {

using layout_test::expectReadable;

class ArchiveWindows : public ArchiveFixture {};

TEST_F(ArchiveWindows, MainWindowAndItsDialogs)
{
    auto main = std::make_unique<ArchiveClient::frmMain>();
    main->resize(Forms::toPixels(12090), Forms::toPixels(8220));
    expectReadable(main.get(), QStringLiteral("ZeltoMessage_frmMain"),
                   {QStringLiteral("EditTools_*"), QStringLiteral("OptionTool_*")});
    expectReadable(std::make_unique<ArchiveClient::frmPath>(), QStringLiteral("ZeltoMessage_frmPath"));
    expectReadable(std::make_unique<ArchiveClient::frmLogin>(), QStringLiteral("ZeltoMessage_frmLogin"));
    expectReadable(std::make_unique<ArchiveClient::frmOptionsGeneral>(), QStringLiteral("ZeltoMessage_frmOptionsGeneral"));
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
