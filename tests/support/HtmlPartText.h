#pragma once
// The HTML part of a sent mail as Python's email package reads it (policy=default), its
// text taken as a reader that keeps the page's blanks shows it: the text inside the page's
// <div>, each <br> a line end, entities as their characters.
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace zelto::testing {

struct HtmlPartText {
    QString text;
    int defects = -1; // what the parser found wrong with the mail
};

inline HtmlPartText htmlPartText(const QByteArray &mail)
{
    const QString file = tempDir() + QStringLiteral("/html-part.eml");
    writeAll(file, mail);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"PY(
import email, json, sys
from email import policy
from html.parser import HTMLParser
class Text(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth, self.out = 0, []
    def handle_starttag(self, tag, attrs):
        if tag == 'div':
            self.depth += 1
        elif tag == 'br' and self.depth:
            self.out.append('\n')
    def handle_endtag(self, tag):
        if tag == 'div':
            self.depth -= 1
    def handle_data(self, data):
        if self.depth:
            self.out.append(data)
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=policy.default)
t = Text()
t.feed(m.get_body(('html',)).get_content())
json.dump({'text': ''.join(t.out), 'defects': len(m.defects)}, sys.stdout)
)PY"), file});
    EXPECT_TRUE(python.waitForFinished(60000));
    const QJsonObject got = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_FALSE(got.isEmpty()) << python.readAllStandardError().toStdString();
    return {got.value(QStringLiteral("text")).toString(), got.value(QStringLiteral("defects")).toInt(-1)};
}

} // namespace zelto::testing
