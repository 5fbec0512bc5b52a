/*
 * Tests the update check, which reads the installed version from a registry-style file in
 * ZELTO_WINDOWS_DIR and fetches a pipe-separated version file from a first server, then from a
 * second. It compares versions number by number, then reports, offers a download handed to a
 * captured browser opener, or warns. The fixture points both update-server settings at one local
 * server whose handler serves a different text on each of two paths and answers 404 for an empty
 * text; it also clears the last-check date. Manual checks show at least one box in every case here
 * and never store a date. An automatic check first only records today, stays silent within
 * fourteen days, then asks, and only Cancel moves the date to today.
 */
#include "HttpTestServer.h"
#include "common/windows/ExternalBrowser.h"
#include "mailstore/web/VBUrlPost.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"

#include <QDate>
#include <QFile>
#include <gtest/gtest.h>

using namespace zelto::dialogs;
using zelto::testing::scriptedDialogs;

namespace {

// A null version writes an empty file, leaving no installed version, which the check then shows as
// version 0.
void writeInstalledVersion(const QByteArray &version)
{
    QFile f(QFile::decodeName(qgetenv("ZELTO_WINDOWS_DIR")) + QStringLiteral("/ZeltoReg.reg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (!version.isNull()) f.write("[Zelto_Mail]\r\nUpdateVersion=" + version + "\r\n");
}

// The date lives under the ZeltoMail key, not under Zelto_Mail, where the server settings are
// stored.
QString lastCheck()
{
    return zelto::settings::getSetting(QStringLiteral("ZeltoMail"), QStringLiteral("Update"), QStringLiteral("LastCheck"));
}

void setLastCheck(const QString &v)
{
    zelto::settings::saveSetting(QStringLiteral("ZeltoMail"), QStringLiteral("Update"), QStringLiteral("LastCheck"), v);
}

// Dates are compared as dd/MM/yyyy text, the form the check stores.
QString daysAgo(int n) { return QDate::currentDate().addDays(-n).toString(QStringLiteral("dd/MM/yyyy")); }

// Serves the two version files; an empty text gives a 404.
class CheckUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<HttpTestServer>([this](const HttpRequestSeen &r) {
            // The support path serves first and the root path serves second; any other path gets
            // an empty text and so a 404.
            const QByteArray file = r.target == "/support/ZeltoMail.ver.txt" ? first : r.target == "/ZeltoMail.ver.txt" ? second : QByteArray();
            return file.isEmpty() ? HttpTestServer::reply("Not here", "404 Not Found") : HttpTestServer::reply(file);
        });
        for (const char *key : {"UpdateServer1", "UpdateServer2"})
            zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"), QLatin1String(key),
                                         server->base());
        // Captures each address the check would open and reports success, so no browser starts;
        // TearDown removes it.
        ExternalBrowser::SetOpener([this](const QUrl &u) {
            opened << u.toString();
            return true;
        });
        // Empty means no check yet, which makes an automatic call only note the date.
        setLastCheck(QString());
    }
    void TearDown() override { ExternalBrowser::SetOpener({}); }

    std::unique_ptr<HttpTestServer> server;
    QByteArray first, second;
    QStringList opened;
};

struct ManualCase {
    const char *name;
    QByteArray installed; // null: no UpdateVersion
    QByteArray first, second;
    int answer;           // to the download question, 0 when none is expected
    const char *expectText;
    int expectStyle;
    bool result;
    const char *opened;
};

class ManualCheck : public CheckUpdateTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualCheck, Runs)
{
    const ManualCase &c = GetParam();
    writeInstalledVersion(c.installed);
    first = c.first;
    second = c.second;
    // One answer is always queued: the case's answer to the download question, or OK for an
    // information or warning box.
    scriptedDialogs().answerMessage(c.answer ? c.answer : int(vbOK));
    // When yes is given but no address should open, the check shows a second box, which must also
    // be answered.
    if (std::string(c.opened).empty() && c.answer == vbYes) scriptedDialogs().answerMessage(vbOK); // bad address
    EXPECT_EQ(VBUrlPost::CheckUpdate(true), c.result);
    ASSERT_GE(scriptedDialogs().shown().size(), 1);
    const auto &box = scriptedDialogs().shown().first();
    // Only the first box is compared; a bad-address box after it is checked just by having been
    // answered.
    EXPECT_EQ(box.text.toStdString(), c.expectText);
    EXPECT_EQ(box.style, c.expectStyle);
    EXPECT_EQ(opened.join(u' ').toStdString(), c.opened);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(lastCheck(), QString()); // a manual check never notes the date
}

const char *const kLatest = "Vous diposez de la dernière version de ZeltoMail. \r\n      (version : 2.5) ";
const char *const kOffer26 = "La version 2.6 de Zeltomail est disponible en téléchargement. \r\n"
                             "Vous disposez de la version 2.5.\r\nVoulez-vous télécharger la mise à jour ? ";
const char *const kNoServer = "La connection avec le serveur de mise à jour n'a pu aboutir. \r\n"
                              " Veuillez vérifier l'accès Internet de votre système et répéter l'opération. ";

// Cases cover the same version; a newer one declined or downloaded, where the trailing CRLF is
// dropped from the address; the second server used when the first is missing or not a version
// file; both missing; 2.10 newer than 2.9; no installed version shown as 0; and a download address
// that is not a web address or is absent, which opens nothing and returns false.
const ManualCase kManual[] = {
    {"Current", "2.5", "ZeltoMail|2.5|https://dl.example/z.exe", "", 0, kLatest, vbInformation, true, ""},
    {"NewerDeclined", "2.5", "ZeltoMail|2.6|https://dl.example/z.exe", "", vbNo, kOffer26, vbQuestion | vbYesNo, false, ""},
    {"NewerDownloaded", "2.5", "ZeltoMail|2.6|https://dl.example/z.exe\r\n", "", vbYes, kOffer26, vbQuestion | vbYesNo,
     true, "https://dl.example/z.exe"},
    {"SecondServerUsed", "2.5", "", "ZeltoMail|2.5|https://dl.example/z.exe", 0, kLatest, vbInformation, true, ""},
    {"FirstNotAVersionFile", "2.5", "<html>maintenance</html>", "ZeltoMail|2.5|x", 0, kLatest, vbInformation, true, ""},
    {"MissingOnBoth", "2.5", "", "", 0, kNoServer, vbExclamation, false, ""},
    {"NumberByNumber", "2.9", "ZeltoMail|2.10|https://dl.example/z.exe", "", vbNo,
     "La version 2.10 de Zeltomail est disponible en téléchargement. \r\n"
     "Vous disposez de la version 2.9.\r\nVoulez-vous télécharger la mise à jour ? ",
     vbQuestion | vbYesNo, false, ""},
    {"NoInstalledVersion", QByteArray(), "ZeltoMail|1.0|https://dl.example/z.exe", "", vbNo,
     "La version 1.0 de Zeltomail est disponible en téléchargement. \r\n"
     "Vous disposez de la version 0.\r\nVoulez-vous télécharger la mise à jour ? ",
     vbQuestion | vbYesNo, false, ""},
    {"DownloadAddressNotWeb", "2.5", "ZeltoMail|2.6|file:///etc/passwd", "", vbYes, kOffer26, vbQuestion | vbYesNo,
     false, ""},
    {"DownloadAddressMissing", "2.5", "ZeltoMail|2.6", "", vbYes, kOffer26, vbQuestion | vbYesNo, false, ""},
};
INSTANTIATE_TEST_SUITE_P(Update, ManualCheck, ::testing::ValuesIn(kManual),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CheckUpdateTest, AutomaticFirstCallOnlyNotesTheDate)
{
    writeInstalledVersion("2.5");
    // With no date stored, the first automatic call writes today and returns true without asking
    // or contacting any server.
    EXPECT_TRUE(VBUrlPost::CheckUpdate(false));
    EXPECT_EQ(lastCheck(), daysAgo(0));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(CheckUpdateTest, AutomaticWithinFourteenDaysAsksNothing)
{
    writeInstalledVersion("2.5");
    // Thirteen days after the last check nothing is asked and the stored date is kept.
    setLastCheck(daysAgo(13));
    EXPECT_TRUE(VBUrlPost::CheckUpdate(false));
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
    EXPECT_EQ(lastCheck(), daysAgo(13));
}

struct AutoCase {
    const char *name;
    int answer;
    bool checked;       // the version file was fetched
    bool dateIsToday;   // else unchanged
};

class AutomaticAfterFourteenDays : public CheckUpdateTest, public ::testing::WithParamInterface<AutoCase> {};

// At fourteen days a three-button question appears: Yes fetches the version file and reports the
// result, No does nothing more, and both keep the old date; Cancel only moves the date to today.
TEST_P(AutomaticAfterFourteenDays, Asks)
{
    const AutoCase &c = GetParam();
    writeInstalledVersion("2.5");
    first = "ZeltoMail|2.5|https://dl.example/z.exe";
    setLastCheck(daysAgo(14));
    scriptedDialogs().answerMessage(c.answer, QStringLiteral("rechercher une mise à jour"));
    // Only a Yes fetches, so only then is the up-to-date report expected and answered.
    if (c.checked) scriptedDialogs().answerMessage(vbOK, QStringLiteral("dernière version"));
    EXPECT_TRUE(VBUrlPost::CheckUpdate(false));
    const auto &box = scriptedDialogs().shown().first();
    EXPECT_EQ(box.title, QStringLiteral("ZeltoMail : mise à jour ..."));
    EXPECT_EQ(box.style, vbQuestion | vbYesNoCancel);
    EXPECT_EQ(box.text, QStringLiteral("Voulez-vous rechercher une mise à jour de ZeltoMail sur Internet ?   \r\n\r\n"
                                       "(Si vous cliquer sur 'Annuler' cette proposition ne sera renouvelées que dans 15 jours)   "));
    EXPECT_EQ(server->requests().isEmpty(), !c.checked);
    EXPECT_EQ(lastCheck(), c.dateIsToday ? daysAgo(0) : daysAgo(14));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

const AutoCase kAuto[] = {
    {"Yes", vbYes, true, false},
    {"No", vbNo, false, false},
    {"Cancel", vbCancel, false, true},
};
INSTANTIATE_TEST_SUITE_P(Update, AutomaticAfterFourteenDays, ::testing::ValuesIn(kAuto),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Versions, CompareNumberByNumber)
{
    using VBUrlPost::CompareVersions;
    using VBUrlPost::ParseVersion;
    // ParseVersion keeps the dotted numbers up to the first text that is not a number, and gives
    // an empty list when the text does not start with a digit.
    EXPECT_EQ(ParseVersion(QStringLiteral("2.10.3 beta")), (QList<int>{2, 10, 3}));
    EXPECT_EQ(ParseVersion(QStringLiteral("v2")), QList<int>());
    EXPECT_GT(CompareVersions(ParseVersion(QStringLiteral("2.10")), ParseVersion(QStringLiteral("2.9"))), 0);
    // Missing trailing parts compare as zero, so 2.5 equals 2.5.0, and an empty version is lower
    // than 0.1.
    EXPECT_EQ(CompareVersions(ParseVersion(QStringLiteral("2.5")), ParseVersion(QStringLiteral("2.5.0"))), 0);
    EXPECT_LT(CompareVersions(ParseVersion(QString()), ParseVersion(QStringLiteral("0.1"))), 0);
}

} // namespace
