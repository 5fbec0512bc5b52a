/*
 * Keeps at most one progress window alive through a guarded pointer: instance() creates it on
 * demand, Unload() deletes it, and isLoaded() reports whether it still exists.
 */
#include "crypt/frmEncryption.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// QPointer turns null if the window is destroyed elsewhere, so instance() and isLoaded() never use
// a dangling pointer.
QPointer<frmEncryption> loaded;
}

frmEncryption::frmEncryption()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmEncryption"));
    setWindowTitle(QStringLiteral("Form1"));
    // Closing only hides the window; it is deleted only through Unload.
    setAttribute(Qt::WA_DeleteOnClose, false);

    Label1 = new QLabel(QStringLiteral("Cryptage en cours"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setTextVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Progress);
    setFixedSize(320, 90);
}

frmEncryption &frmEncryption::instance()
{
    if (!loaded)
        loaded = new frmEncryption;
    return *loaded;
}

bool frmEncryption::isLoaded()
{
    return !loaded.isNull();
}

void frmEncryption::Unload()
{
    // Deleting a null pointer does nothing, so calling Unload twice is harmless.
    delete loaded.data();
    loaded = nullptr;
}

void frmEncryption::showNoWait()
{
    // With no primary screen, the window shows at its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
}
