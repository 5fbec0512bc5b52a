#pragma once
// The user's rules applied to stored mail. A rule runs as the statement built from its
// exact form (Regles.RuleData), or from its text (Regles.Rule) when it has none, with bound
// values; the stored Regles.RuleSql is never executed.
#include "platform/db/Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A rule whose folder is no row of InBox: the folder tree does not show it, so what the rule
// takes goes to the inbox instead.
struct RuleWithoutFolder {
    QString rule;   // Regles.Nom
    QString folder; // the folder it names
    bool operator==(const RuleWithoutFolder &) const = default;
};

// Whether the folder tree shows `folder` (the inbox "§" or a row of InBox). Throws VbError.
bool FolderExists(zelto::db::Database &db, const QString &folder);

// Files every mail marked "@" into the folder of the first rule (in Ordre order) that
// matches it, and what is left into the inbox "§". `status` receives the progress lines.
// A rule that cannot run is skipped; nothing is raised. Returns the rules whose folder is
// gone that took mail (into the inbox).
QList<RuleWithoutFolder> RèglesMessages(zelto::db::Database &db,
                                        const std::function<void(const QString &)> &status = {});

// The same filing without status lines, in the caller's transaction (a receive files each
// batch before its commit, so that its mail is written once). A rule that cannot run is
// skipped, unless the base itself failed (held, full, the transaction lost): that error is
// raised.
QList<RuleWithoutFolder> FileUnsorted(zelto::db::Database &db);

// Runs one rule, given by its rule text and exact form, on the mail of the inbox "§" only.
// A rule that cannot run, or whose folder is gone, raises VbError 3000, as its failing
// statement would; database errors reach the caller.
void RèglesMessages2(zelto::db::Database &db, const QString &ruleText, const QString &ruleData = {});

// The names of the rules (in Ordre order) that file into `folder`, compared as the base
// compares folder names.
QStringList RulesFilingInto(zelto::db::Database &db, const QString &folder);
// Those rules removed, or (`to` given) filing into `to` instead. Throws VbError.
void ChangeRulesFilingInto(zelto::db::Database &db, const QString &folder, const std::optional<QString> &to);
