// Shows the demonstration host, or with a file name writes its rendered image there.
#include "DemoHost.h"

#include <QApplication>
#include <QPixmap>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DemoHost host;
    if (argc > 1) {
        host.show();
        return host.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    }
    host.show();
    return app.exec();
}
