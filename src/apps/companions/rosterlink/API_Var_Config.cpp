#include "apps/companions/rosterlink/API_Var_Config.h"

#include "common/misc/OperationFichier.h"
#include "platform/paths/Paths.h"

#include <QApplication>
#include <QDir>

namespace API_Var_Config {
namespace {

std::function<void()> &beeper()
{
    static std::function<void()> b;
    return b;
}

} // namespace

const Edition &PremiumEdition()
{
    static const Edition e{
        QStringLiteral("RosterlinkPremium"),
        QStringLiteral("2.00"),
        QStringLiteral("Pravena.32"),
        QStringLiteral("*.pra"),
        {QStringLiteral(".pra"), QStringLiteral(".Pra"), QStringLiteral(".PRA")},
        true,
    };
    return e;
}

const Edition &StandardEdition()
{
    static const Edition e{
        QStringLiteral("Rosterlink"),
        QStringLiteral("1.00.0001"),
        QStringLiteral("Pravena"),
        QStringLiteral("*.cfg"),
        {QStringLiteral(".cfg"), QStringLiteral(".Cfg"), QStringLiteral(".CFG")},
        false,
    };
    return e;
}

QString PracticeFolder(const Edition &edition)
{
    QString folder = zelto::paths::fromWindowsPath(OperationFichier::ReadIniValue(
        edition.practiceSection, QStringLiteral("Path"), QString(), QStringLiteral("Zeltoreg.reg")));
    return OperationFichier::AddBackslash(folder);
}

QStringList ConfigFiles(const QString &folder, const Edition &edition)
{
    if (zelto::paths::isNotConfigured(folder))
        return {};
    // QDir name filters ignore case, as the Windows file list does; hidden files are left out.
    return QDir(folder).entryList({edition.configPattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

QString FoldAccents(const QString &text)
{
    static const struct {
        const char16_t *from;
        const char16_t *to;
    } table[] = {
        {u"ÀÁÂÃÄÅ", u"A"}, {u"Æ", u"AE"}, {u"Ç", u"C"},    {u"ÈÉÊË", u"E"},  {u"ÌÍÎÏ", u"I"},
        {u"Ñ", u"N"},      {u"ÒÓÔÕÖØ", u"O"}, {u"ÙÚÛÜ", u"U"}, {u"Ý", u"Y"},
        {u"àáâãäå", u"a"}, {u"æ", u"ae"}, {u"ç", u"c"},    {u"èéêë", u"e"},  {u"ìíîï", u"i"},
        {u"ñ", u"n"},      {u"òóôõö", u"o"}, {u"ùúûü", u"u"}, {u"ýÿ", u"y"},
    };
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t *replacement = nullptr;
        for (const auto &row : table) {
            if (QStringView(row.from).contains(c)) {
                replacement = row.to;
                break;
            }
        }
        if (replacement)
            out += QStringView(replacement);
        else
            out += c;
    }
    return out;
}

void Beep()
{
    if (beeper())
        beeper()();
    else
        QApplication::beep();
}

void SetBeeper(std::function<void()> b)
{
    beeper() = std::move(b);
}

} // namespace API_Var_Config
