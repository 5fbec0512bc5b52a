// The start of ZeltoMail: the initialisation, the loading and the first activation of
// the main window.
#include "mainwindow/frmMain.h"

#include "common/misc/DPIAware.h"
#include "common/misc/Globals.h"
#include "common/misc/modPerfCount.h"
#include "common/misc/OperationFichier.h"
#include "common/misc/TextRoom.h"
#include "common/misc/Wait.h"
#include "common/procedures/ArchiveDatabases.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "common/smallwindows/SystemTray.h"
#include "common/windows/Help.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/db/AddressBook.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/SingleInstance.h"
#include "mailstore/startup/Startup.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "settings/database/DatabaseMaintenance.h"

#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSqlRecord>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

namespace S = MailClientSettings;

namespace {

QPointer<frmMain> loaded;
SingleInstance *instanceGuard = nullptr;
int splashWaitMs = 5000;

const QString Account = QStringLiteral("Account");

} // namespace

frmMain &frmMain::instance()
{
    if (!loaded || loaded->unloaded_)
        loaded = new frmMain;
    return *loaded;
}

bool frmMain::isLoaded()
{
    return loaded && !loaded->unloaded_;
}

void frmMain::setSplashWait(int ms)
{
    splashWaitMs = ms;
}

frmMain::frmMain()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString());
    setMinimumSize(Forms::toPixels(12090), Forms::toPixels(8220));
    Forms::SetTwips(this, 0, 0, 12090, 8670);
    designControls();
    // A first start opens wide enough for the list to show a sender's address, a date and
    // a size whole beside the subject's title; a size the user keeps is restored below.
    if (const int lacking = TextRoom::LeastListWidth(lvMessages) - lvMessages->width(); lacking > 0)
        resize(width() + lacking, height());
    designMenus();
    connectMessageCommands();
    connectPrintCommands();
    designWindowInput();
    connect(&Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &frmMain::Timer2_Timer);
    heldRetry_.setInterval(250);
    connect(&heldRetry_, &QTimer::timeout, this, &frmMain::retryHeldWork);
    Form_Load();
}

frmMain::~frmMain()
{
    if (loaded == this)
        loaded = nullptr;
}

void frmMain::Form_Load()
{
    // Loaded for the whole life of the window, neither shown.
    SystemTray::instance().setMenu(mnuSystray);
    frmOptions::instance();

    Mime = new vbMime(this, this);
    ConnectReceiving();

    placeViews();

    // The program folder's Tmp is the user's own; whatever was planted at the work file
    // (a link, a pipe, a folder) is taken away, never followed or waited on.
    const QString tmp = zelto::paths::programDir() + QStringLiteral("/Tmp");
    if (zelto::paths::makePrivateFolder(tmp))
        zelto::paths::writeWorkFile(tmp + QStringLiteral("/Temp.html"), "\r\n");
    HtmlMailText->clear();
    // What an end without a quit (the program killed, the machine stopped) left of the last
    // shown message goes before anything is shown.
    WorkFolder::Clear();

    const QString maximized = S::Get(QStringLiteral("Window"), QStringLiteral("Maximized"));
    if (!maximized.isEmpty()) {
        if (maximized == QLatin1String("1")) {
            setWindowState(windowState() | Qt::WindowMaximized);
        } else {
            const double height = S::Val(S::Get(QStringLiteral("Window"), QStringLiteral("Height"), QStringLiteral("8220")));
            const double width = S::Val(S::Get(QStringLiteral("Window"), QStringLiteral("Width"), QStringLiteral("12090")));
            resize(Forms::toPixels(width), Forms::toPixels(height));
        }
    }

    if (S::WholeVal(S::Get(Account, QStringLiteral("Courier"), QStringLiteral("0"))) != 0) {
        Fonte->setChecked(true);
        Fonte_Click();
    }
}

frmMain::StartResult frmMain::Form_Initialize()
{
    // 1. One instance: a later one brings the running window forward and ends.
    if (!instanceGuard) {
        SingleInstance probe;
        if (probe.OtherInstanceRuns(S::Get(QStringLiteral("Windows"), QStringLiteral("Handle"), QStringLiteral("0"))))
            return StartResult::OtherInstance;
        instanceGuard = new SingleInstance(QCoreApplication::instance());
        instanceGuard->Listen();
        QObject::connect(instanceGuard, &SingleInstance::RestoreRequested, instanceGuard, [](const QString &handle) {
            if (isLoaded())
                loaded->restoreFromOtherInstance(handle);
        });
    }
    // 2. to 4.
    DPIAware::SetDPIAware();
    frmMain &w = instance();
    w.Handle = QString::number(quint64(w.winId()));
    S::Save(QStringLiteral("Windows"), QStringLiteral("Handle"), w.Handle);

    bool started = false;
    try {
        started = w.initialise();
    } catch (const zelto::VbError &e) {
        // A step outside those whose failures are ignored: the start cannot complete.
        zelto::dialogs::msgBox(QStringLiteral("ZeltoMail ne peut pas démarrer.\r\n") + e.userText(),
                               zelto::dialogs::vbCritical, QStringLiteral("ZeltoMail"));
    }
    if (!started) {
        // Nothing stays open: the windows loaded so far go, and the program ends.
        frmSplash::Unload();
        frmOptions::Unload();
        SystemTray::Unload();
        w.unloaded_ = true;
        Conn.close();
        Forms::MarkUnloaded(&w);
        loaded = nullptr;
        return StartResult::Failed;
    }
    w.watchSessionEnd();
    if (w.windowState() & Qt::WindowMaximized)
        w.showMaximized();
    else
        w.show();
    // The first activation, from the event loop: it does not wait for the desktop's
    // activation, which never comes without a window manager or with the focus elsewhere.
    QTimer::singleShot(0, &w, [&w] {
        if (!MainWindowActivated && !w.unloaded_)
            w.Form_Activate();
    });
    return StartResult::Started;
}

bool frmMain::initialise()
{
    // 5. The splash until it has painted once, at most splashWaitMs: a splash closed before
    // painting cannot hold the start.
    SplashDone = false;
    frmSplash::instance().showNoWait();
    QElapsedTimer waited;
    waited.start();
    while (!SplashDone && frmSplash::isLoaded() && waited.elapsed() < splashWaitMs)
        Wait::PumpEvents(1);

    S::SettleDataFolder();
    DatabaseMaintenance::RemoveKilledCopies();
    loadPictures();
    PravenaInstalled = InstallMailsLauncher(true);
    // The long steps of a start on a large base say on the splash what they do.
    const auto splashStatus = [](const QString &text) {
        if (frmSplash::isLoaded())
            frmSplash::instance().ShowStatus(text);
    };
    // A compaction that cannot be done is told; the start goes on with the base as it is.
    if (S::Flag(S::Get(Account, QStringLiteral("CompactDB"), QStringLiteral("0"))))
        CompactDatabase(splashStatus);
    S::ReadStartSettings();
    Command3->setVisible(AutoExportOn);
    // Widths the user set; the others keep their designed defaults.
    for (int c = 1; c <= 4; ++c) {
        const QString stored = S::Get(QStringLiteral("Columns"), QString::number(c));
        if (!stored.isEmpty())
            lvMessages->setColumnWidth(c - 1, Forms::toPixels(S::ColumnWidth(c)));
    }
    Timer1.setInterval(S::CheckReadIntervalMs());

    if (!OpenConn(splashStatus))
        return false;
    MajAdressBook();
    HprimDbOk = OpenHprimDatabases();
    if (HprimDbOk)
        loadUsers();

    OwnAddresses = AccountEmailList();
    UnavailToolbar();
    TV1_Set();
    ResetButtonColor();
    modPerfCount::PerfInit();
    mnuAide->setEnabled(Help::Available());
    QDir().mkpath(zelto::paths::programDir() + QStringLiteral("/Archives"));
    // From now on the window never waits for a base another program holds: what meets it
    // is done when it is free (frmMain_HeldBase.cpp).
    Conn.setBusyWaitMs(0);
    return true;
}

void frmMain::loadPictures()
{
    const QString rsc = zelto::paths::programDir() + QStringLiteral("/rsc/");
    // A missing picture leaves its button blank; the program goes on.
    const struct {
        QPixmap *picture;
        const char *file;
    } files[] = {{&PNG1NB, "1 96 NB.png"}, {&PNG1, "1 96.png"}, {&PNG2NB, "2 96 NB.png"}, {&PNG2, "2 96.png"},
                 {&PNG3NB, "3 96 NB.png"}, {&PNG3, "3 96.png"}, {&PNG4NB, "4 96 NB.png"}, {&PNG4, "4 96.png"}};
    for (const auto &f : files)
        f.picture->load(zelto::paths::findCaseInsensitive(rsc, QLatin1String(f.file)));
}

void frmMain::loadUsers()
{
    try {
        DataUser.open(HprimFolder + QStringLiteral("User.mdb"));
        const QStringList users = Startup::LoadUsers(DataUser);
        if (!users.isEmpty()) {
            if (PravenaInstalled)
                MsgTool[9]->show();
            for (int i = 0; i < users.size(); ++i) {
                QAction *a = m_user->addAction(users[i]);
                a->setObjectName(QStringLiteral("mnuUser_%1").arg(i + 1));
                mnuUser.append(a);
            }
        }
    } catch (const zelto::VbError &) {
        // An unreadable User.mdb leaves the user menu with its first entry only.
    }
    DataUser.close();
    Startup::OpenResultat(Data2);
}

bool frmMain::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // The first activation comes from the start's own call (Form_Initialize): it lets
    // events run and asks questions, which must not happen inside Qt's delivery of the
    // activation, whose code goes on with the windows it listed before.
    if (e->type() == QEvent::WindowActivate && !unloaded_ && MainWindowActivated)
        Form_Activate();
    return handled;
}

void frmMain::Form_Activate()
{
    // The first activation lets events run: an activation that comes meanwhile is the same
    // one, and must not start the list, the display, the receive or the view choice again.
    if (activating_)
        return;
    if (!MainWindowActivated) {
        const QScopedValueRollback first(activating_, true);
        // Every step's failure is ignored after the first.
        Slider1->setValue(S::WholeVal(S::Get(QStringLiteral("Dysplay"), QStringLiteral("Zoom"), QStringLiteral("100"))));
        Slider1->update();

        AccountsData *accounts = frmOptions::instance().Data1;
        accounts->setDatabase(&Conn);
        accounts->setRecordSource(QStringLiteral("SELECT * From Accounts ORDER BY Compte"));
        try {
            accounts->Refresh();
            const QString defaultName = S::Get(Account, QStringLiteral("TxtAccountName"));
            if (Startup::MigrateOldAccount(Conn)) {
                accounts->Refresh();
            } else if (!defaultName.isEmpty()) {
                accounts->FindFirst(defaultName);
            }
        } catch (const zelto::VbError &) {
        }

        CurrentTable = QStringLiteral("Mails");
        ShowMail(QStringLiteral("Inbox1-"));
        BuildAccountMenu();
        frmSplash::Unload();
        Wait::PumpEvents(1);
        LvMessage_Columns_Load();
        MainWindowActivated = true;
        if (const QModelIndex item = lvMessages->currentIndex(); item.isValid()) {
            lvMessages_ItemClick(item);
            lvMessages->scrollTo(item);
        }
        if (S::Flag(S::Get(Account, QStringLiteral("RecieveAuto"), QStringLiteral("0"))))
            mnuEmail_Click(0);
        const QString displayHtml = S::Get(Account, QStringLiteral("DisplayHTML"), QStringLiteral("1"));
        if (displayHtml == QLatin1String("0"))
            CheckHTML->setChecked(true);
        else if (displayHtml == QLatin1String("2"))
            CheckHTML->setEnabled(false);
        if (VerifMessageOn) {
            MinutesToNextCheck = S::PeriodMinutes();
            Timer2.start();
        } else {
            Timer2.stop();
        }
        EffaceApicryptPJ();
        tellNotDoneAtLastSessionEnd();
    } else if (CurrentTable == QLatin1String("Outbox")) {
        refreshStaleOutbox();
    }
    IsNewMsg();
}

void frmMain::refreshStaleOutbox()
{
    if (unloaded_ || CurrentTable != QLatin1String("Outbox"))
        return;
    if (deferWhileBusy([this] { refreshStaleOutbox(); }))
        return;
    // The composer sends or queues mail while this window waits behind it: the list
    // follows the table when the composer ends and when the user comes back.
    QList<qint64> listed, stored;
    for (int row = 0; row < lvMessagesModel->rowCount(); ++row)
        listed << lvMessagesModel->idAt(row);
    try {
        for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT id FROM Outbox")))
            stored << r.value(0).toLongLong();
    } catch (const zelto::VbError &) {
        return; // a held base: the list stays until it can be read
    }
    std::sort(listed.begin(), listed.end());
    std::sort(stored.begin(), stored.end());
    if (listed != stored)
        ShowQueue();
}

void frmMain::restoreFromOtherInstance(const QString &handle)
{
    if (handle != Handle)
        return;
    Wait::PumpEvents(1);
    if (isMinimized() || !isVisible())
        WindowWasMaximized ? showMaximized() : showNormal();
    Wait::PumpEvents(1);
    raise();
    activateWindow();
    Wait::PumpEvents(1);
}
