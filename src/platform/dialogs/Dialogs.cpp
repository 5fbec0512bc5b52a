#include "platform/dialogs/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>

namespace zelto::dialogs {
namespace {

QString appTitle(const QString &title)
{
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

// A box without Cancel whose buttons are all answers (Oui/Non, Abandonner/Réessayer/Ignorer)
// closes only by one of them, as on the system the suite comes from: Qt would take Escape or
// the title bar's close for "Non", an answer the user never gave, and some "Non" drop work
// the user confirmed. A close the program asks for (not the window system's) clicks no
// button on any box: it is no answer, whatever button Qt would take for it.
class AnswerBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool answerRequired = false;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (answerRequired && e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent *e) override
    {
        if (!e->spontaneous()) {
            QDialog::closeEvent(e);
            return;
        }
        if (answerRequired) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

class QtBackend final : public Backend {
public:
    int messageBox(const MessageBoxRequest &r, QWidget *parent) override
    {
        // On the heap: an owner that goes while the box is up takes the box with it.
        QPointer<AnswerBox> box = new AnswerBox(parent);
        const auto done = qScopeGuard([&box] { delete box.data(); });
        box->setWindowTitle(appTitle(r.title));
        // The suite's boxes are plain text; a name or subject that looks like a page would
        // otherwise be read as one, and the pictures it names read from the disk.
        box->setTextFormat(Qt::PlainText);
        box->setText(r.prompt);
        switch (r.icon()) {
        case vbCritical: box->setIcon(QMessageBox::Critical); break;
        case vbQuestion: box->setIcon(QMessageBox::Question); break;
        case vbExclamation: box->setIcon(QMessageBox::Warning); break;
        case vbInformation: box->setIcon(QMessageBox::Information); break;
        default: break;
        }
        struct B { QMessageBox::StandardButton qt; int answer; };
        QList<B> bs;
        switch (r.buttons()) {
        case vbOKCancel: bs = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
        case vbAbortRetryIgnore: bs = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}}; break;
        case vbYesNoCancel: bs = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}}; break;
        case vbYesNo: bs = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
        case vbRetryCancel: bs = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
        default: bs = {{QMessageBox::Ok, vbOK}}; break;
        }
        QMessageBox::StandardButtons all;
        for (const B &b : bs)
            all |= b.qt;
        box->setStandardButtons(all);
        const int def = std::min<int>(r.defaultButton(), int(bs.size()) - 1);
        box->setDefaultButton(bs[def].qt);
        if (r.style & vbSystemModal)
            box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->answerRequired = r.buttons() == vbYesNo || r.buttons() == vbAbortRetryIgnore;
        if (box->answerRequired)
            box->setWindowFlags((box->windowFlags() & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint
                                | Qt::WindowTitleHint);
        box->exec();
        // The button clicked: by the user, or by Qt for Escape and the title bar's close
        // (Cancel, or the lone OK). None: the program closed the box.
        if (!box || !box->clickedButton())
            return NoAnswer;
        const QMessageBox::StandardButton clicked = box->standardButton(box->clickedButton());
        for (const B &b : bs)
            if (b.qt == clicked)
                return b.answer;
        return NoAnswer;
    }

    std::optional<QString> inputBox(const InputBoxRequest &r, QWidget *parent) override
    {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(appTitle(r.title));
        dialog.setLabelText(r.prompt);
        dialog.setTextValue(r.defaultText);
        for (QLabel *label : dialog.findChildren<QLabel *>())
            label->setTextFormat(Qt::PlainText);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    }

    QStringList fileDialog(const FileDialogRequest &r, QWidget *parent) override
    {
        // A proposed name that is a full path starts the dialog in its own folder.
        QString start = r.directory;
        if (!r.fileName.isEmpty())
            start = start.isEmpty() || QDir::isAbsolutePath(r.fileName) ? r.fileName : start + QLatin1Char('/') + r.fileName;
        const QStringList filters = r.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
        QString selected = filters.value(r.filterIndex - 1, filters.value(0));
        QStringList chosen;
        switch (r.kind) {
        case FileDialogKind::Open:
            chosen << QFileDialog::getOpenFileName(parent, r.title, start, r.filter, &selected);
            break;
        case FileDialogKind::OpenMany:
            chosen = QFileDialog::getOpenFileNames(parent, r.title, start, r.filter, &selected);
            break;
        case FileDialogKind::Save:
            chosen << QFileDialog::getSaveFileName(parent, r.title, start, r.filter, &selected);
            break;
        case FileDialogKind::Folder:
            chosen << QFileDialog::getExistingDirectory(parent, r.title, start);
            break;
        }
        chosen.removeAll(QString());
        if (!chosen.isEmpty() && r.chosenFilterIndex && filters.contains(selected))
            *r.chosenFilterIndex = int(filters.indexOf(selected)) + 1;
        return chosen;
    }

    int execDialog(QDialog *dialog) override { return dialog->exec(); }
};

QtBackend &qtBackend()
{
    static QtBackend b;
    return b;
}

Backend *g_backend = nullptr;
bool g_ending = false;

BeforeOpen &beforeOpen()
{
    static BeforeOpen hook;
    return hook;
}

void opening(QWidget *window = nullptr)
{
    if (beforeOpen())
        beforeOpen()(window);
}

} // namespace

void setBeforeOpen(BeforeOpen hook)
{
    beforeOpen() = std::move(hook);
}

Backend &backend() { return g_backend ? *g_backend : qtBackend(); }

void setProgramEnding(bool ending)
{
    g_ending = ending;
}

bool programEnding()
{
    return g_ending;
}

QWidget *boxOwner(QWidget *given)
{
    if (given)
        return given->window();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    // A window that has just gone (the splash, closed as the box opens) may still be the
    // active one until the window system says otherwise: it would take the box with it.
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    // Nothing active yet (a box during a window's first showing): a window that shows.
    QWidget *owner = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            owner = w;
    return owner;
}

Backend *setBackend(Backend *b)
{
    Backend *old = g_backend;
    g_backend = b;
    return old;
}

int msgBox(const QString &prompt, int style, const QString &title, QWidget *parent)
{
    if (g_ending)
        return NoAnswer;
    opening();
    return backend().messageBox({prompt, style, title}, boxOwner(parent));
}

QString inputBox(const QString &prompt, const QString &title, const QString &defaultText, bool *cancelled, QWidget *parent)
{
    std::optional<QString> r;
    if (!g_ending) {
        opening();
        r = backend().inputBox({prompt, title, defaultText}, boxOwner(parent));
    }
    if (cancelled)
        *cancelled = !r.has_value();
    return r.value_or(QString());
}

static QString first(const QStringList &l) { return l.isEmpty() ? QString() : l.first(); }

namespace {
QString g_saveFolder;
}

QString saveFolder()
{
    if (!g_saveFolder.isEmpty() && QDir(g_saveFolder).exists())
        return g_saveFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

QStringList fileDialog(FileDialogRequest r, QWidget *parent)
{
    const bool save = r.kind == FileDialogKind::Save;
    // A save with no folder of its own opens where the user last saved, never in the work folder
    // of a proposed path the caller did not mean to offer.
    if (save && r.directory.isEmpty() && !QDir::isAbsolutePath(r.fileName))
        r.directory = saveFolder();
    if (g_ending)
        return {};
    opening();
    const QStringList chosen = backend().fileDialog(r, parent);
    if (save && !chosen.isEmpty() && !chosen.first().isEmpty())
        g_saveFolder = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

QString getOpenFileName(const QString &title, const QString &dir, const QString &filter, QWidget *parent)
{
    return first(fileDialog({FileDialogKind::Open, title, dir, {}, filter}, boxOwner(parent)));
}

QStringList getOpenFileNames(const QString &title, const QString &dir, const QString &filter, QWidget *parent)
{
    return fileDialog({FileDialogKind::OpenMany, title, dir, {}, filter}, boxOwner(parent));
}

QString getSaveFileName(const QString &title, const QString &dir, const QString &fileName, const QString &filter, QWidget *parent)
{
    return first(fileDialog({FileDialogKind::Save, title, dir, fileName, filter}, boxOwner(parent)));
}

QString getExistingDirectory(const QString &title, const QString &dir, QWidget *parent)
{
    return first(fileDialog({FileDialogKind::Folder, title, dir, {}, {}}, boxOwner(parent)));
}

int execDialog(QDialog *dialog)
{
    if (g_ending) {
        dialog->setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    opening(dialog);
    return backend().execDialog(dialog);
}

} // namespace zelto::dialogs
