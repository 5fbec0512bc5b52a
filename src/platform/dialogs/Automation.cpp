// Test automation of a running program, off unless the environment variable
// ZELTO_AUTOMATION names a folder: the program then listens on the local socket
// <folder>/<program name> (owner only) and answers one JSON request per line:
//   {"cmd":"pid"}                              the program's process id
//   {"cmd":"windows"}                          visible top-level windows
//   {"cmd":"get","name":N,"prop":P}            a property of the object named N
//   {"cmd":"set","name":N,"prop":P,"value":V}
//   {"cmd":"click","name":N}                   a button's click or an action's trigger
//   {"cmd":"clickRow","name":N,"row":R}        mouse press and release on a row of a view
//   {"cmd":"doubleClickRow","name":N,"row":R}  the same, then a double click
//   {"cmd":"rows","name":N} / {"cmd":"cell","name":N,"row":R,"column":C}
//   {"cmd":"boxes"}                            the texts of the message boxes shown
//   {"cmd":"boxLooks"}                         the same boxes as the user sees them:
//                                              [{text, title, icon}] (icon: "information",
//                                              "warning", "critical", "question" or "")
//   {"cmd":"answer","button":"Yes"}            answers the message box in front
//   {"cmd":"grab","name":N,"path":F}           the widget as a PNG file
//   {"cmd":"type","name":N,"text":T}           T as key presses on the widget (LF Return,
//                                              TAB Tab, any other character its text)
//   {"cmd":"selected","name":N,"column":C}     what a view paints as selected: [{row, text}]
//   {"cmd":"where","name":N,"row":R|"text":T|"section":S}
//                                              a row, an item of that text or a header
//                                              section of a view, in screen coordinates;
//                                              with none of these, the middle of the widget
//   {"cmd":"place","name":N}                   a text view's place: its vertical scroll
//                                              value and maximum, cursor, anchor, length
//   {"cmd":"clipboard"}                        the text the program offers on the clipboard
//   {"cmd":"hold"|"held"|"release","gate":G}   holds the threads that pass gate G (Pass),
//                                              whether one waits there, lets them go
//   {"cmd":"find","text":T[,"window":W]}       the object a user knows by the caption T (a
//                                              button's, a label's, an action's, a menu's or
//                                              a group's text without its "&", else a
//                                              button's tip): its "Window/name"
//   {"cmd":"menu","name":M,"path":[T...]}      the action reached from menu M through the
//                                              entries of captions T: its "Window/name"
//   {"cmd":"fill","label":T,"value":V[,"window":W]}
//                                              the field beside the label T given V: its name
//   {"cmd":"clickRow","name":N,"text":T}       as with "row": the row (of any depth) of text T
//   {"cmd":"longestWait"}                      the longest the window's thread ran without
//                                              taking its events since the last ask, in ms
//   {"cmd":"advanceClock","ms":N}              moves the program's clock (ClockAdvanceMs)
//                                              N ms forward: hours pass without waiting
// N is an objectName, optionally "Window/child". Clicks and answers run once the reply
// has gone, so a modal window they open keeps the program answering. A click on a widget
// that is not a button is the mouse's, at its centre.
// It lives in the dialog layer, the one shared library every program loads, and only in
// builds that carry the tests: a release program never listens for commands.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QMutex>
#include <QTimer>
#include <QWaitCondition>
#include <QWidget>

#include "platform/dialogs/Automation.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// Gates a test closes to hold a worker thread at a known point (a page being built).
struct Gate {
    bool closed = false;
    int waiting = 0;
};
QMutex gateLock;
QWaitCondition gateOpened;
QHash<QString, Gate> gates;

// A tick every few milliseconds on the window's thread: the longest gap between two ticks
// is the longest the window could not answer.
QElapsedTimer sinceTick;
qint64 longestGap = 0;

// How far a test moved the program's clock.
std::atomic<qint64> clockAdvance{0};

// The index of a view whose display text is `text`, searched through the whole model.
QModelIndex findText(const QAbstractItemModel *model, const QString &text, const QModelIndex &parent = {})
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        if (i.data().toString() == text)
            return i;
        if (const QModelIndex below = findText(model, text, i); below.isValid())
            return below;
    }
    return {};
}

QObject *findIn(QObject *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    return root->findChild<QObject *>(name, Qt::FindChildrenRecursively);
}

// Visible windows first, so that a window shown again is found rather than a hidden twin.
QObject *findObject(const QString &path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString window = slash >= 0 ? path.left(slash) : QString();
    const QString name = slash >= 0 ? path.mid(slash + 1) : path;
    QWidgetList tops = QApplication::topLevelWidgets();
    std::stable_partition(tops.begin(), tops.end(), [](QWidget *w) { return w->isVisible(); });
    for (QWidget *top : std::as_const(tops)) {
        if (!window.isEmpty() && top->objectName() != window)
            continue;
        if (QObject *found = findIn(top, name))
            return found;
    }
    return nullptr;
}

// A caption as the user reads it: mnemonics' "&" gone ("&&" is one "&").
QString readable(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QChar(1), QLatin1Char('&'));
}

QString captionOf(const QObject *o)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(o))
        return readable(b->text().isEmpty() ? b->toolTip() : b->text());
    if (const auto *l = qobject_cast<const QLabel *>(o))
        return readable(l->text());
    if (const auto *g = qobject_cast<const QGroupBox *>(o))
        return readable(g->title());
    if (const auto *a = qobject_cast<const QAction *>(o))
        return readable(a->text());
    return {};
}

// "Window/name" of an object, for the other commands.
QString pathOf(QObject *o)
{
    QWidget *w = qobject_cast<QWidget *>(o);
    if (!w)
        if (auto *a = qobject_cast<QAction *>(o))
            w = qobject_cast<QWidget *>(a->parent());
    const QString window = w ? w->window()->objectName() : QString();
    return window.isEmpty() || window == o->objectName() ? o->objectName() : window + QLatin1Char('/') + o->objectName();
}

// The object known by that caption: in visible windows (or the one named), a shown widget
// or an action.
QObject *findCaption(const QString &text, const QString &window = {}, bool unnamed = false)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || qobject_cast<QMenu *>(top) || (!window.isEmpty() && top->objectName() != window))
            continue;
        for (QObject *o : top->findChildren<QObject *>()) {
            auto *w = qobject_cast<QWidget *>(o);
            if ((w && !w->isVisible()) || (o->objectName().isEmpty() && !unnamed))
                continue;
            if (captionOf(o) == text)
                return o;
        }
    }
    return nullptr;
}

// Whether the layout item is the widget, or a layout that holds it.
bool holds(QLayoutItem *item, QWidget *widget)
{
    if (item->widget() == widget)
        return true;
    if (QLayout *layout = item->layout())
        for (int i = 0; i < layout->count(); ++i)
            if (holds(layout->itemAt(i), widget))
                return true;
    return false;
}

QWidget *firstWidget(QLayoutItem *item)
{
    if (item->widget())
        return item->widget();
    if (QLayout *layout = item->layout())
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *w = firstWidget(layout->itemAt(i)))
                return w;
    return nullptr;
}

// The field a label names: its buddy, else the first widget of the cell beside the label's
// in a grid of its window.
QWidget *fieldOf(QLabel *label)
{
    if (label->buddy())
        return label->buddy();
    for (const QGridLayout *grid : label->window()->findChildren<QGridLayout *>()) {
        for (int i = 0; i < grid->count(); ++i) {
            if (!holds(grid->itemAt(i), label))
                continue;
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            if (QLayoutItem *beside = grid->itemAtPosition(row, column + columns))
                return firstWidget(beside);
        }
    }
    return nullptr;
}

QMessageBox *frontBox()
{
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        return box;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

void sendClick(QWidget *target, const QPoint &at, bool twice = false)
{
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QPointer<QWidget> alive(target);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        if (!alive)
            return;
        QMouseEvent press(type, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        if (!alive)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        if (!twice)
            return;
    }
}

QJsonObject answer(const QJsonObject &request)
{
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    const QString name = request.value(QStringLiteral("name")).toString();
    QJsonObject reply{{QStringLiteral("ok"), true}};
    const auto fail = [](const QString &why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    };

    if (cmd == QLatin1String("pid")) {
        reply.insert(QStringLiteral("value"), QCoreApplication::applicationPid());
        return reply;
    }
    if (cmd == QLatin1String("longestWait")) {
        longestGap = std::max(longestGap, sinceTick.elapsed());
        reply.insert(QStringLiteral("value"), std::exchange(longestGap, 0));
        return reply;
    }
    if (cmd == QLatin1String("advanceClock")) {
        clockAdvance += request.value(QStringLiteral("ms")).toInteger();
        return reply;
    }
    if (cmd == QLatin1String("windows")) {
        QJsonArray list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->objectName().isEmpty())
                list.append(w->objectName());
        reply.insert(QStringLiteral("value"), list);
        return reply;
    }
    if (cmd == QLatin1String("boxes")) {
        QJsonArray list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                list.append(box->text());
        reply.insert(QStringLiteral("value"), list);
        return reply;
    }
    if (cmd == QLatin1String("boxLooks")) {
        static const QHash<int, QString> icons = {{QMessageBox::Information, QStringLiteral("information")},
                                                  {QMessageBox::Warning, QStringLiteral("warning")},
                                                  {QMessageBox::Critical, QStringLiteral("critical")},
                                                  {QMessageBox::Question, QStringLiteral("question")}};
        QJsonArray list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                list.append(QJsonObject{{QStringLiteral("text"), box->text()},
                                        {QStringLiteral("title"), box->windowTitle()},
                                        {QStringLiteral("icon"), icons.value(box->icon())}});
        reply.insert(QStringLiteral("value"), list);
        return reply;
    }
    if (cmd == QLatin1String("answer")) {
        QMessageBox *box = frontBox();
        if (!box)
            return fail(QStringLiteral("no message box"));
        const QString wanted = request.value(QStringLiteral("button")).toString();
        static const QHash<QString, QMessageBox::StandardButton> named = {
            {QStringLiteral("Ok"), QMessageBox::Ok},         {QStringLiteral("Cancel"), QMessageBox::Cancel},
            {QStringLiteral("Yes"), QMessageBox::Yes},       {QStringLiteral("No"), QMessageBox::No},
            {QStringLiteral("Abort"), QMessageBox::Abort},   {QStringLiteral("Retry"), QMessageBox::Retry},
            {QStringLiteral("Ignore"), QMessageBox::Ignore}};
        QAbstractButton *button = box->button(named.value(wanted, QMessageBox::NoButton));
        if (!button)
            return fail(QStringLiteral("no button ") + wanted);
        reply.insert(QStringLiteral("value"), box->text());
        QTimer::singleShot(0, button, &QAbstractButton::click);
        return reply;
    }

    if (cmd == QLatin1String("hold") || cmd == QLatin1String("held") || cmd == QLatin1String("release")) {
        const QString gate = request.value(QStringLiteral("gate")).toString();
        const QMutexLocker locked(&gateLock);
        Gate &g = gates[gate];
        if (cmd == QLatin1String("held")) {
            reply.insert(QStringLiteral("value"), g.waiting > 0);
            return reply;
        }
        g.closed = cmd == QLatin1String("hold");
        gateOpened.wakeAll();
        return reply;
    }

    if (cmd == QLatin1String("find")) {
        QObject *found = findCaption(request.value(QStringLiteral("text")).toString(),
                                     request.value(QStringLiteral("window")).toString());
        if (!found)
            return fail(QStringLiteral("no caption ") + request.value(QStringLiteral("text")).toString());
        reply.insert(QStringLiteral("value"), pathOf(found));
        return reply;
    }
    if (cmd == QLatin1String("menu")) {
        auto *menu = qobject_cast<QMenu *>(findObject(name));
        QAction *action = nullptr;
        for (const QJsonValue &step : request.value(QStringLiteral("path")).toArray()) {
            action = nullptr;
            for (QAction *a : menu ? menu->actions() : QList<QAction *>())
                if (a->isVisible() && readable(a->text()) == step.toString())
                    action = a;
            if (!action)
                return fail(QStringLiteral("no entry ") + step.toString());
            menu = action->menu();
        }
        if (!action || action->objectName().isEmpty())
            return fail(QStringLiteral("no action"));
        reply.insert(QStringLiteral("value"), pathOf(action));
        return reply;
    }
    if (cmd == QLatin1String("fill")) {
        // A label is known by its text alone.
        auto *label = qobject_cast<QLabel *>(findCaption(request.value(QStringLiteral("label")).toString(),
                                                         request.value(QStringLiteral("window")).toString(), true));
        QWidget *field = label ? fieldOf(label) : nullptr;
        if (!field)
            return fail(QStringLiteral("no field beside ") + request.value(QStringLiteral("label")).toString());
        const QString value = request.value(QStringLiteral("value")).toString();
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->setText(value);
        else if (auto *combo = qobject_cast<QComboBox *>(field))
            combo->setEditText(value);
        else if (auto *text = qobject_cast<QTextEdit *>(field))
            text->setPlainText(value);
        else
            return fail(QStringLiteral("not a field ") + field->objectName());
        reply.insert(QStringLiteral("value"), pathOf(field));
        return reply;
    }
    if (cmd == QLatin1String("clipboard")) {
        reply.insert(QStringLiteral("value"), QGuiApplication::clipboard()->text());
        return reply;
    }

    QObject *object = findObject(name);
    if (!object)
        return fail(QStringLiteral("no object ") + name);
    auto *widget = qobject_cast<QWidget *>(object);
    auto *view = qobject_cast<QAbstractItemView *>(object);

    if (cmd == QLatin1String("get")) {
        const QVariant value = object->property(request.value(QStringLiteral("prop")).toString().toLatin1().constData());
        if (!value.isValid())
            return fail(QStringLiteral("no property"));
        reply.insert(QStringLiteral("value"), QJsonValue::fromVariant(value));
        return reply;
    }
    if (cmd == QLatin1String("set")) {
        if (!object->setProperty(request.value(QStringLiteral("prop")).toString().toLatin1().constData(),
                                 request.value(QStringLiteral("value")).toVariant()))
            return fail(QStringLiteral("property not set"));
        return reply;
    }
    if (cmd == QLatin1String("click")) {
        QPointer<QObject> target(object);
        QTimer::singleShot(0, qApp, [target] {
            if (auto *button = qobject_cast<QAbstractButton *>(target.data()))
                button->click();
            else if (auto *action = qobject_cast<QAction *>(target.data()))
                action->trigger();
            else if (auto *widget = qobject_cast<QWidget *>(target.data()))
                sendClick(widget, widget->rect().center());
        });
        return reply;
    }
    if (cmd == QLatin1String("type")) {
        if (!widget)
            return fail(QStringLiteral("not a widget"));
        widget->setFocus();
        const QString typed = request.value(QStringLiteral("text")).toString();
        for (qsizetype i = 0; i < typed.size(); ++i) {
            const QChar c = typed[i];
            const int key = c == u'\n' ? Qt::Key_Return : c == u'\t' ? Qt::Key_Tab : 0;
            // A character beyond the basic plane is one key: both of its halves.
            const qsizetype n = c.isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
            const QString text = c == u'\n' ? QStringLiteral("\r") : typed.mid(i, n);
            i += n - 1;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QApplication::sendEvent(widget, &release);
        }
        return reply;
    }
    if (cmd == QLatin1String("grab")) {
        if (!widget || !widget->grab().save(request.value(QStringLiteral("path")).toString(), "PNG"))
            return fail(QStringLiteral("not grabbed"));
        return reply;
    }
    if (cmd == QLatin1String("place")) {
        auto *text = qobject_cast<QTextEdit *>(object);
        if (!text)
            return fail(QStringLiteral("not a text view"));
        const QTextCursor cursor = text->textCursor();
        reply.insert(QStringLiteral("value"),
                     QJsonObject{{QStringLiteral("scroll"), text->verticalScrollBar()->value()},
                                 {QStringLiteral("scrollMax"), text->verticalScrollBar()->maximum()},
                                 {QStringLiteral("cursor"), cursor.position()},
                                 {QStringLiteral("anchor"), cursor.anchor()},
                                 {QStringLiteral("length"), text->document()->characterCount() - 1}});
        return reply;
    }
    if (cmd == QLatin1String("where") && widget && !request.contains(QStringLiteral("row")) &&
        !request.contains(QStringLiteral("text")) && !request.contains(QStringLiteral("section"))) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        reply.insert(QStringLiteral("value"), QJsonObject{{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}});
        return reply;
    }
    if (!view || !view->model())
        return fail(QStringLiteral("not a view"));
    const int row = request.value(QStringLiteral("row")).toInt();
    // Rows below the view's root: a file dialog's view shows one folder of the file system.
    const QModelIndex index = view->model()->index(row, request.value(QStringLiteral("column")).toInt(), view->rootIndex());
    if (cmd == QLatin1String("rows")) {
        reply.insert(QStringLiteral("value"), view->model()->rowCount(view->rootIndex()));
        return reply;
    }
    if (cmd == QLatin1String("selected")) {
        QJsonArray list;
        const int column = request.value(QStringLiteral("column")).toInt();
        if (QItemSelectionModel *selection = view->selectionModel()) {
            for (const QModelIndex &i : selection->selectedRows(column))
                list.append(QJsonObject{{QStringLiteral("row"), i.row()}, {QStringLiteral("text"), i.data().toString()}});
        }
        reply.insert(QStringLiteral("value"), list);
        return reply;
    }
    if (cmd == QLatin1String("where")) {
        QPoint at;
        if (request.contains(QStringLiteral("section"))) {
            auto *table = qobject_cast<QTableView *>(view);
            if (!table)
                return fail(QStringLiteral("no header"));
            QHeaderView *header = table->horizontalHeader();
            const int section = request.value(QStringLiteral("section")).toInt();
            at = header->viewport()->mapToGlobal(QPoint(
                header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2));
        } else {
            const QModelIndex target = request.contains(QStringLiteral("text"))
                ? findText(view->model(), request.value(QStringLiteral("text")).toString())
                : index;
            if (!target.isValid())
                return fail(QStringLiteral("no such row"));
            view->scrollTo(target);
            at = view->viewport()->mapToGlobal(view->visualRect(target).center());
        }
        reply.insert(QStringLiteral("value"), QJsonObject{{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}});
        return reply;
    }
    if (request.contains(QStringLiteral("text")) && cmd == QLatin1String("clickRow")) {
        const QModelIndex found = findText(view->model(), request.value(QStringLiteral("text")).toString());
        if (!found.isValid())
            return fail(QStringLiteral("no such row"));
        view->scrollTo(found);
        QPointer<QWidget> viewport(view->viewport());
        const QPoint at = view->visualRect(found).center();
        QTimer::singleShot(0, qApp, [viewport, at] {
            if (viewport)
                sendClick(viewport, at);
        });
        return reply;
    }
    if (!index.isValid())
        return fail(QStringLiteral("no such row"));
    if (cmd == QLatin1String("cell")) {
        reply.insert(QStringLiteral("value"), index.data().toString());
        return reply;
    }
    if (cmd == QLatin1String("clickRow") || cmd == QLatin1String("doubleClickRow")) {
        view->scrollTo(index);
        QPointer<QWidget> viewport(view->viewport());
        const QPoint at = view->visualRect(index).center();
        const bool twice = cmd == QLatin1String("doubleClickRow");
        QTimer::singleShot(0, qApp, [viewport, at, twice] {
            if (viewport)
                sendClick(viewport, at, twice);
        });
        return reply;
    }
    return fail(QStringLiteral("unknown command ") + cmd);
}

void serve(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
        socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
}

void startAutomation()
{
    const QString folder = QString::fromLocal8Bit(qgetenv("ZELTO_AUTOMATION"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *server = new QLocalServer(qApp);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QDir(folder).filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QLocalServer::removeServer(path);
    if (!server->listen(path))
        return;
    sinceTick.start();
    auto *tick = new QTimer(server);
    tick->setTimerType(Qt::PreciseTimer);
    QObject::connect(tick, &QTimer::timeout, server, [] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick->start(5);
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { serve(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

} // namespace

namespace zelto::automation {

qint64 ClockAdvanceMs()
{
    return clockAdvance;
}

void Pass(const QString &gate)
{
    QMutexLocker locked(&gateLock);
    auto found = gates.find(gate);
    if (found == gates.end() || !found->closed)
        return;
    ++found->waiting;
    // Never for ever: a test that died leaves the program going on.
    QDeadlineTimer deadline(300000);
    while (gates[gate].closed && !deadline.hasExpired())
        gateOpened.wait(&gateLock, deadline);
    --gates[gate].waiting;
}

} // namespace zelto::automation

Q_COREAPP_STARTUP_FUNCTION(startAutomation)
