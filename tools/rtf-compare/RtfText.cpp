// rtf_text OUTDIR FILE...: the text of each RTF file as the project reads it (the text the
// export and the previews take of an RTF document), written to OUTDIR/<file name>.txt in
// UTF-8, a line per paragraph, cell and line break. A file that cannot be read is told on
// stderr and left out.
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: rtf_text OUTDIR FILE...\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!out.mkpath(QStringLiteral("."))) return 1;
    int failed = 0;
    for (qsizetype i = 2; i < args.size(); ++i) {
        QFile in(args[i]);
        QFile txt(out.filePath(QFileInfo(args[i]).completeBaseName() + QStringLiteral(".txt")));
        if (!in.open(QIODevice::ReadOnly) || !txt.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "%s: not read\n", qPrintable(args[i]));
            ++failed;
            continue;
        }
        txt.write(zelto::PageText(zelto::RtfPage(zelto::fromAnsi(in.readAll()))).toUtf8());
    }
    return failed ? 1 : 0;
}
