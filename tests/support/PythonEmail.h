#pragma once
// Python's email package as the judge of mail written to files: each file is read from its
// bytes with policy=default and described by a Python expression of `m` (the message) and
// `raw` (its header fields as written, unparsed); one JSON value per file, in order.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace zelto::testing {

inline QJsonArray readByPython(const QString &describe, const QStringList &files)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QStringLiteral(R"PY(
import email, email.utils, json, sys
from email import policy
out = []
for path in sys.argv[2:]:
    with open(path, 'rb') as f:
        m = email.message_from_bytes(f.read(), policy=policy.default)
    raw = dict(m.raw_items())
    out.append(eval(sys.argv[1]))
json.dump(out, sys.stdout)
)PY"), describe} + files);
    // No bound: Python's reader of a header of megabytes takes its time on a loaded machine.
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace zelto::testing
