// Saves settings from a separate process: settings_writer <app> <section> <key> <value> [count]
// With a count, saves keys <key>0 .. <key>count-1, each holding its own name.
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 5)
        return 2;
    if (a.size() == 5) {
        zelto::settings::saveSetting(a[1], a[2], a[3], a[4]);
        return 0;
    }
    const int count = a[5].toInt();
    for (int i = 0; i < count; ++i) {
        const QString key = a[3] + QString::number(i);
        zelto::settings::saveSetting(a[1], a[2], key, key);
    }
    return 0;
}
