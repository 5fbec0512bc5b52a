#include "platform/dialogs/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstring>

namespace zelto::dialogs {

namespace {

constexpr const char *French = "fr_FR.UTF-8";

// Qt 6 names the file types of its file dialogs ("Folder", "Drive"...) in a context of its own,
// which the French catalogue still holds under the file dialog's.
class MovedContexts final : public QTranslator {
public:
    MovedContexts(const QTranslator *catalogue, QObject *parent) : QTranslator(parent), catalogue_(catalogue) {}
    QString translate(const char *context, const char *source, const char *disambiguation, int n) const override
    {
        if (context && std::strcmp(context, "QAbstractFileIconProvider") == 0)
            return catalogue_->translate("QFileDialog", source, disambiguation, n);
        return {};
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator *catalogue_;
};

} // namespace

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

void useFrenchLocale()
{
    // LC_ALL and LANGUAGE would win over the categories below: what LC_ALL said of the
    // characters and the sort order stays.
    if (const QByteArray all = qgetenv("LC_ALL"); !all.isEmpty()) {
        for (const char *category : {"LC_CTYPE", "LC_COLLATE"})
            if (qEnvironmentVariableIsEmpty(category))
                qputenv(category, all);
        qunsetenv("LC_ALL");
    }
    qputenv("LANGUAGE", "fr_FR");
    for (const char *category : {"LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "LC_MONETARY", "LC_MEASUREMENT"})
        qputenv(category, French);
}

bool installFrenchTranslations()
{
    auto *app = QCoreApplication::instance();
    if (!app) return false;
    // The C library keeps reading and writing numbers as the suite's files have them, and its
    // characters as the environment gives them; Qt read the French locale for itself.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "");
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Owned by the application, so it lives as long as the texts it translates.
    auto *translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                          qtTranslationsFolder())) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(new MovedContexts(translator, app));
    return QCoreApplication::installTranslator(translator);
}

} // namespace zelto::dialogs
