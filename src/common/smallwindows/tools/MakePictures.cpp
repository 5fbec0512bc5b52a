// Writes the toolbar pictures of the rsc folder: zelto_mkpictures <folder>.
#include "common/smallwindows/Pictures.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelto_mkpictures <folder>\n");
        return 2;
    }
    // Set before QGuiApplication is built, so the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Writes eight files, pictures 1 to 4 each in grey and in colour; the first failed save stops
    // the run with status 1.
    for (int n = 1; n <= 4; ++n)
        for (bool grey : {true, false}) {
            const QString file = folder + QLatin1Char('/') + Pictures::ToolbarFileName(n, grey);
            if (!Pictures::ToolbarPicture(n, grey).save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    return 0;
}
