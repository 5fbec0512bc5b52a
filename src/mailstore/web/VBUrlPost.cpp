/*
 * Wraps the HTTP client in the mail client's text conventions and runs the update check.
 * UrlRequest sends the form data as Windows-1252 bytes, decodes the body the same way and flattens
 * the Reply into out-parameters. CheckUpdate reads the installed version from ZeltoReg.reg and
 * decides from the LastCheck setting whether an automatic check may ask now. It then fetches the
 * version file from one of two servers, compares versions with ParseVersion and CompareVersions,
 * and hands the download address to the browser.
 */
#include "mailstore/web/VBUrlPost.h"

#include "common/misc/OperationFichier.h"
#include "common/windows/ExternalBrowser.h"
#include "common/windows/ServiceAddresses.h"
#include "mailstore/web/HttpClient.h"
#include "mailstore/web/httpGetAnnuaire.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"

#include <QDate>
#include <QStringList>
#include <QUrl>

namespace VBUrlPost {

using namespace zelto::dialogs;

QString UrlRequest(const QString &url, const QString &postData, QString &statusCode, QString &statusText, int port,
                   const QString &userName, const QString &password)
{
    const zelto::http::Reply reply = zelto::http::request(url, zelto::toAnsi(postData), port, userName, password);
    // A transfer that failed before any status line leaves both empty, which is how callers tell
    // "no server" from an error status.
    statusCode = reply.answered ? QString::number(reply.statusCode) : QString();
    statusText = reply.answered ? reply.statusText : QString();
    return zelto::fromAnsi(reply.body);
}

QList<int> ParseVersion(const QString &text)
{
    QList<int> numbers;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        int n = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            // Digits stop accumulating once n reaches 100000000, so n stays at most 999999999 and
            // cannot overflow an int; the remaining digits are skipped.
            if (n < 100000000) n = n * 10 + (text[i].unicode() - '0');
            ++i;
        }
        numbers.append(n);
        if (i + 1 < text.size() && text[i] == u'.' && text[i + 1] >= u'0' && text[i + 1] <= u'9') ++i;
        else break;
    }
    return numbers;
}

int CompareVersions(const QList<int> &a, const QList<int> &b)
{
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // The shorter list is padded with zeros: [2, 1] equals [2, 1, 0], and [2, 10] is newer
        // than [2, 9].
        const int x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

namespace {

const QString kNl = QStringLiteral("\r\n");

QString versionText(const QList<int> &v)
{
    // An empty list is shown as "0", the value it counts as in comparisons.
    if (v.isEmpty()) return QStringLiteral("0");
    QStringList parts;
    for (int n : v) parts << QString::number(n);
    return parts.join(u'.');
}

// The same dd/MM/yyyy format that CheckUpdate parses back from LastCheck.
QString today() { return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")); }

void saveLastCheck()
{
    zelto::settings::saveSetting(QStringLiteral("ZeltoMail"), QStringLiteral("Update"), QStringLiteral("LastCheck"),
                                 today());
}

} // namespace

bool CheckUpdate(bool manual)
{
    const QList<int> installed = ParseVersion(OperationFichier::ReadIniValue(
        QStringLiteral("Zelto_Mail"), QStringLiteral("UpdateVersion"), QString(), QStringLiteral("ZeltoReg.reg")));

    if (!manual) {
        const QString last = zelto::settings::getSetting(QStringLiteral("ZeltoMail"), QStringLiteral("Update"),
                                                         QStringLiteral("LastCheck"));
        const QDate lastDate = QDate::fromString(last.trimmed(), QStringLiteral("dd/MM/yyyy"));
        // A missing or unreadable date only records today, so the first automatic check asks
        // nothing and starts the 14-day wait.
        if (!lastDate.isValid()) {
            saveLastCheck();
            return true;
        }
        // With today on the 20th, a last check on the 7th is after the 6th and skips; one on the
        // 6th leads to the question.
        if (lastDate > QDate::currentDate().addDays(-14)) return true;
        const int answer = msgBox(QStringLiteral("Voulez-vous rechercher une mise à jour de ZeltoMail sur Internet ?   ") +
                                      kNl + kNl +
                                      QStringLiteral("(Si vous cliquer sur 'Annuler' cette proposition ne sera "
                                                     "renouvelées que dans 15 jours)   "),
                                  vbQuestion | vbYesNoCancel, QStringLiteral("ZeltoMail : mise à jour ..."));
        // Cancel records today to postpone the question. No returns without recording, so the
        // question comes back at the next automatic check.
        if (answer == vbCancel) {
            saveLastCheck();
            return true;
        }
        if (answer != vbYes) return true;
    }

    const QString marker = QStringLiteral("ZeltoMail|");
    QString file = httpGetAnnuaire::HttpGetString(ServiceAddresses::UpdateServer1() +
                                                  QStringLiteral("/support/ZeltoMail.ver.txt"));
    // A reply counts as the version file only when it contains "ZeltoMail|"; otherwise the second
    // server is tried.
    if (!file.contains(marker))
        file = httpGetAnnuaire::HttpGetString(ServiceAddresses::UpdateServer2() + QStringLiteral("/ZeltoMail.ver.txt"));

    if (!file.contains(marker)) {
        msgBox(QStringLiteral("La connection avec le serveur de mise à jour n'a pu aboutir. ") + kNl +
                   QStringLiteral(" Veuillez vérifier l'accès Internet de votre système et répéter l'opération. "),
               vbExclamation, QStringLiteral("Erreur de connection..."));
        return false;
    }

    // Field 1 is the announced version and field 2 the download address. A missing field reads as
    // empty, and an empty version counts as 0, so it never compares as newer.
    const QStringList fields = file.split(u'|');
    const QString announced = fields.value(1);
    const QString title = QStringLiteral("Mise à jour de ZeltoMail");
    if (CompareVersions(ParseVersion(announced), installed) <= 0) {
        msgBox(QStringLiteral("Vous diposez de la dernière version de ZeltoMail. ") + kNl +
                   QStringLiteral("      (version : ") + versionText(installed) + QStringLiteral(") "),
               vbInformation, title);
        return true;
    }
    const int answer = msgBox(QStringLiteral("La version ") + announced +
                                  QStringLiteral(" de Zeltomail est disponible en téléchargement. ") + kNl +
                                  QStringLiteral("Vous disposez de la version ") + versionText(installed) +
                                  QStringLiteral(".") + kNl + QStringLiteral("Voulez-vous télécharger la mise à jour ? "),
                              vbQuestion | vbYesNo, title);
    if (answer != vbYes) return false;

    const QUrl download(fields.value(2).trimmed(), QUrl::StrictMode);
    if (!ExternalBrowser::Open(download)) {
        msgBox(QStringLiteral("L'adresse de téléchargement de la mise à jour est introuvable ou invalide. ") + kNl +
                   QStringLiteral("Veuillez réessayer plus tard."),
               vbExclamation, title);
        return false;
    }
    return true;
}

} // namespace VBUrlPost
