#include "platform/dialogs/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zelto::dialogs {

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool installFrenchTranslations()
{
    auto *app = QCoreApplication::instance();
    if (!app) return false;
    // Owned by the application, so it lives as long as the texts it translates.
    auto *translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                          qtTranslationsFolder())) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace zelto::dialogs
