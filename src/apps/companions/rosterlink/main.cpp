// The directory synchronisation tool; ROSTERLINK_PREMIUM chooses the premium edition.
#include "apps/companions/rosterlink/API_Var_Config.h"
#include "apps/companions/rosterlink/frm_OuvrirBase.h"

#include "platform/app/SuiteApplication.h"
#include "platform/dialogs/Translations.h"

#include <QApplication>

int main(int argc, char **argv)
{
#ifdef ROSTERLINK_PREMIUM
    const API_Var_Config::Edition &edition = API_Var_Config::PremiumEdition();
#else
    const API_Var_Config::Edition &edition = API_Var_Config::StandardEdition();
#endif
    zelto::dialogs::useFrenchLocale();
    zelto::SuiteApplication app(argc, argv);
    zelto::dialogs::installFrenchTranslations();
    QApplication::setApplicationName(edition.program);
    QApplication::setApplicationVersion(edition.version);
    // The chooser's end is the program's end, not the closing of the synchronisation window.
    QApplication::setQuitOnLastWindowClosed(false);

    rosterlink::frm_OuvrirBase chooser(edition);
    if (!chooser.Form_Load())
        return 0;
    QObject::connect(&chooser, &QDialog::finished, &app, &QCoreApplication::quit);
    chooser.show();
    return QApplication::exec();
}
