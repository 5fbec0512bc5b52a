/*
 * Searches the Apicrypt LDAP directory anonymously and keeps what it finds in one shared
 * ResultTable that result grids show. SearchIntoGrid drives the window: it hides the grid, lets
 * the window repaint, then calls SearchApicryptDirectory. That function connects, binds, runs the
 * escaped filter and gathers Entry values, which FillLdapResults writes over the table and sorts.
 * ShowLdapResults then copies the table into the grid. The table changes only when a search
 * returns at least one entry; a failed or empty search leaves the previous results in place.
 */
#include "apps/sendmail/modLDAP.h"

#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "platform/db/JetText.h"
#include "platform/settings/Settings.h"

#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>
#include <ldap.h>
#include <memory>

namespace modLDAP {

namespace {

// Bounds how long the connection attempt to an unreachable server can block the window's thread.
constexpr int NetworkTimeoutSeconds = 10;
// The time limit handed to the search itself.
constexpr int SearchTimeoutSeconds = 30;

// A blank or whitespace-only setting counts as absent, so "   " gives the default just as a
// missing key does.
QString service(const char *key, const char *def)
{
    const QString value = zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Services"),
                                                      QLatin1String(key), QLatin1String(def))
                              .trimmed();
    return value.isEmpty() ? QLatin1String(def) : value;
}

// These deleters let the unique_ptrs unbind and free on every way out of the search, including
// each early break.
struct LdapDeleter {
    void operator()(LDAP *ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
struct MessageDeleter {
    void operator()(LDAPMessage *m) const { ldap_msgfree(m); }
};

// Each value is copied by its explicit length, because a berval is not NUL-terminated, and decoded
// as UTF-8. An attribute the entry lacks gives an empty list.
QStringList values(LDAP *ld, LDAPMessage *entry, const char *attribute)
{
    QStringList out;
    berval **vals = ldap_get_values_len(ld, entry, attribute);
    if (!vals)
        return out;
    for (int i = 0; vals[i]; ++i)
        out << QString::fromUtf8(vals[i]->bv_val, qsizetype(vals[i]->bv_len));
    ldap_value_free_len(vals);
    return out;
}

} // namespace

void ResultTable::Sort(int column)
{
    // Because the sort is stable, two rows whose column 0 compares equal stay in the order the
    // server returned them.
    std::stable_sort(rows_.begin(), rows_.end(), [column](const Row &a, const Row &b) {
        return zelto::db::compareText(a.at(column), b.at(column)) < 0;
    });
}

ResultTable &LdapResults()
{
    // A function-local static, so every caller shares the same table, which is built on the first
    // call.
    static ResultTable table;
    return table;
}

void SearchIntoGrid(QLineEdit *field, QWidget *searching, QTableWidget *grid, int pumpsBefore)
{
    // The grid stays hidden when the search fails or finds nothing, so stale results are never
    // shown beside a failed search.
    grid->hide();
    searching->show();
    searching->raise();
    Forms::SetHourglass();
    field->setReadOnly(true);
    // The search blocks the thread. Pumping events first lets the "searching" widget and the
    // hourglass actually appear.
    Wait::PumpEvents(pumpsBefore);
    if (SearchApicryptDirectory(field->text())) {
        ShowLdapResults(grid);
        grid->show();
        grid->raise();
    }
    searching->hide();
    Forms::SetArrow();
    // Events queued during the blocking search are handled here while the field is still
    // read-only.
    Wait::PumpEvents(5);
    field->setReadOnly(false);
}

void ShowLdapResults(QTableWidget *grid)
{
    const ResultTable &results = LdapResults();
    // Setting the count to 0 first drops every item of the previous result. Every cell is then a
    // fresh item owned by the grid, four per row to match Row.
    grid->setRowCount(0);
    grid->setRowCount(results.Count());
    for (int r = 0; r < results.Count(); ++r)
        for (int c = 0; c < 4; ++c)
            grid->setItem(r, c, new QTableWidgetItem(results.Value(r, c)));
    if (results.Count() > 0)
        grid->setCurrentCell(0, 0);
}

QString Entry::First(const QString &name) const
{
    for (const auto &a : attributes)
        if (a.first.compare(name, Qt::CaseInsensitive) == 0)
            return a.second.value(0);
    return {};
}

bool FillLdapResults(const QList<Entry> &entries)
{
    ResultTable &table = LdapResults();
    table.Clear();
    table.ReDim(int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        // An entry without one of the attributes shows an empty cell: one incomplete
        // entry must not hide every other result.
        const Entry &e = entries.at(i);
        // An entry with sn "X" and no givenName gives "X " with a trailing blank.
        table.SetValue(i, 0, e.First(QStringLiteral("sn")) + QLatin1Char(' ') + e.First(QStringLiteral("givenName")));
        table.SetValue(i, 1, e.First(QStringLiteral("l")));
        table.SetValue(i, 2, e.First(QStringLiteral("title")));
        table.SetValue(i, 3, e.First(QStringLiteral("mail")));
    }
    table.Sort(0);
    // Always true; the caller has already rejected an empty entry list.
    return true;
}

QString EscapeFilterValue(const QString &text)
{
    QString out;
    for (QChar c : text) {
        // For example, "a*b" becomes "a\2ab", so typed text cannot add wildcards or close the
        // filter's parentheses.
        switch (c.unicode()) {
        case '*': out += QStringLiteral("\\2a"); break;
        case '(': out += QStringLiteral("\\28"); break;
        case ')': out += QStringLiteral("\\29"); break;
        case '\\': out += QStringLiteral("\\5c"); break;
        case 0: out += QStringLiteral("\\00"); break;
        default: out += c; break;
        }
    }
    return out;
}

QString SearchFilter(const QString &text)
{
    const QString t = EscapeFilterValue(text);
    // arg fills all three %1. For "du" the filter is
    // (&(objectClass=person)(|(sn=du*)(cn=du*)(mail=*du*))).
    return QStringLiteral("(&(objectClass=person)(|(sn=%1*)(cn=%1*)(mail=*%1*)))").arg(t);
}

QString DirectoryServer() { return service("ApicryptDirectoryServer", "annuaire.apicrypt.example"); }
QString DirectoryBase() { return service("ApicryptDirectoryBase", "dc=apicrypt,dc=example"); }

bool SearchApicryptDirectory(const QString &text)
{
    // The do/while(false) lets each failing step break to the shared cleanup below.
    bool result = false;
    std::unique_ptr<LDAP, LdapDeleter> connection;
    std::unique_ptr<LDAPMessage, MessageDeleter> answer;
    do {
        LDAP *ld = nullptr;
        const QByteArray url = QByteArrayLiteral("ldap://") + DirectoryServer().toUtf8();
        if (ldap_initialize(&ld, url.constData()) != LDAP_SUCCESS || !ld)
            break;
        connection.reset(ld);
        int version = LDAP_VERSION3;
        // Protocol version 3 and no referral chasing. The simple bind below, with an empty DN and
        // empty credentials, is anonymous.
        ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        timeval network{NetworkTimeoutSeconds, 0};
        ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network);
        berval anonymous{0, nullptr};
        if (ldap_sasl_bind_s(ld, "", LDAP_SASL_SIMPLE, &anonymous, nullptr, nullptr, nullptr) != LDAP_SUCCESS)
            break;
        const QByteArray base = DirectoryBase().toUtf8();
        const QByteArray filter = SearchFilter(text).toUtf8();
        // The API takes non-const char*, so the attribute names are writable arrays rather than
        // literals.
        char sn[] = "sn", mail[] = "mail", cn[] = "cn", givenName[] = "givenName", l[] = "l", title[] = "title";
        char *attributes[] = {cn, sn, mail, title, l, givenName, nullptr};
        timeval limit{SearchTimeoutSeconds, 0};
        LDAPMessage *res = nullptr;
        const int rc = ldap_search_ext_s(ld, base.constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attributes, 0,
                                         nullptr, nullptr, &limit, 0, &res);
        // The message is owned before rc is checked, so it is freed on the error path too.
        answer.reset(res);
        // A server's size limit still hands over the entries it found.
        if ((rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) || !res)
            break;
        QList<Entry> entries;
        for (LDAPMessage *e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
            Entry entry;
            for (const char *a : {"sn", "mail", "cn", "givenName", "l", "title"})
                entry.attributes.append({QLatin1String(a), values(ld, e, a)});
            entries << entry;
        }
        // Nothing found returns false and leaves LdapResults untouched.
        if (entries.isEmpty())
            break;
        result = FillLdapResults(entries);
    } while (false);
    // Cleanup runs on success and on every break: the message is freed, events get one round, and
    // only then is the connection unbound.
    answer.reset();
    Wait::PumpEvents(1);
    connection.reset();
    Forms::SetArrow();
    return result;
}

} // namespace modLDAP
