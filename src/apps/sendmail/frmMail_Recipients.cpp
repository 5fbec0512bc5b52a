// The composing window: the To box with its recent recipients and suggestions, the
// directory search, the address book and picker buttons, the priority.
#include "addressbook/PhoneBook.h"
#include "apps/sendmail/SendMailGlobals.h"
#include "apps/sendmail/WholeLine.h"
#include "apps/sendmail/SenderProcedures.h"
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/frmSelectEmail.h"
#include "apps/sendmail/modLDAP.h"
#include "common/misc/Wait.h"
#include "platform/db/JetText.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

namespace {

const QString RecentSection = QStringLiteral("Last Addresses");

// A prefix pattern for "LIKE ? ESCAPE '\'": the typed text taken literally.
QString prefixPattern(const QString &text)
{
    return zelto::db::likeLiteral(text) + u'%';
}

QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// --- Recent recipients -------------------------------------------------------------------

void frmMail::LoadRecentAddresses()
{
    RecentAddresses.fill(QString());
    int next = 0;
    for (int key = 0; key <= 9; ++key) {
        const QString value = ReadSenderIni(RecentSection, QString::number(key));
        if (value.isEmpty())
            continue;
        RecentAddresses[next++] = value;
        txtTo->addItem(value);
    }
}

void frmMail::AddRecentAddress(const QString &address)
{
    if (ComboContains(txtTo, address))
        return;
    for (int i = 10; i > 0; --i)
        RecentAddresses[i] = RecentAddresses[i - 1];
    RecentAddresses[0] = address;
    const QSignalBlocker block(txtTo);
    txtTo->clear();
    txtTo->setEditText(address);
    for (int i = 0; i <= 9; ++i) {
        WriteSenderIni(RecentSection, QString::number(i), RecentAddresses[i]);
        if (!RecentAddresses[i].isEmpty())
            txtTo->addItem(RecentAddresses[i]);
    }
    txtTo->setEditText(address);
}

// --- Suggestions ---------------------------------------------------------------------------

void frmMail::toCaretEnd()
{
    txtTo->lineEdit()->end(false);
}

void frmMail::HideGrids()
{
    TDBGrid1->hide();
    TDBGrid2->hide();
}

bool frmMail::withinAddressEntry(const QWidget *w) const
{
    for (const QWidget *part : {static_cast<const QWidget *>(txtTo), static_cast<const QWidget *>(TDBGrid1),
                                static_cast<const QWidget *>(TDBGrid2)})
        if (w && (w == part || part->isAncestorOf(w)))
            return true;
    return false;
}

ClickOutsideSuggestions::ClickOutsideSuggestions(frmMail *window) : QObject(window), window_(window) {}

bool ClickOutsideSuggestions::eventFilter(QObject *watched, QEvent *e)
{
    // A press anywhere else closes the suggestions and still reaches what was pressed.
    if (e->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        (!window_->TDBGrid1->isHidden() || !window_->TDBGrid2->isHidden()) &&
        !window_->withinAddressEntry(static_cast<QWidget *>(watched)))
        window_->HideGrids();
    return false;
}

void frmMail::fillSuggestions(const QString &text)
{
    zelto::db::Rows rows;
    if (!text.isEmpty() && book_.isOpen()) {
        const QString pattern = prefixPattern(text);
        rows = book_.query(QStringLiteral("SELECT Email, LastName, FirstName FROM tblPhoneBook WHERE Email LIKE ? "
                                          "ESCAPE '\\' OR LastName LIKE ? ESCAPE '\\' OR FirstName LIKE ? ESCAPE '\\'"),
                           {pattern, pattern, pattern});
    }
    TDBGrid1->setRowCount(0);
    TDBGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            TDBGrid1->setItem(r, c, new QTableWidgetItem(rows[r].value(c).toString()));
    if (!rows.isEmpty())
        TDBGrid1->setCurrentCell(0, 0);
}

void frmMail::txtTo_Change()
{
    if (!TypedToText.isEmpty()) {
        // The change came from putting the typed text back.
        TypedToText.clear();
        toCaretEnd();
        return;
    }
    const QString text = txtTo->currentText();
    const bool longEnough = text.size() >= 4 && ApicryptInstalled;
    Command3->setVisible(longEnough);
    if (!longEnough)
        TDBGrid2->hide();
    try {
        if (text.isEmpty())
            TDBGrid1->hide();
        fillSuggestions(text);
        if (TDBGrid1->rowCount() > 0 && TDBGrid2->isHidden())
            TDBGrid1->show();
        else
            TDBGrid1->hide();
    } catch (const zelto::VbError &) {
        // The previous suggestions stay.
    }
    if (!TDBGrid2->isHidden() && text.size() > 3)
        directorySearch(5);
    else
        TDBGrid2->hide();
    PicLADPSearch->hide();
    txtTo->setFocus();
    toCaretEnd();
}

void frmMail::txtTo_DblClick()
{
    TDBGrid1->show();
}

void frmMail::putToText(const QString &text)
{
    txtTo->setWholeText(text);
}

void frmMail::directorySearch(int pumpsBefore)
{
    TDBGrid1->hide();
    modLDAP::SearchIntoGrid(txtTo->lineEdit(), PicLADPSearch, TDBGrid2, pumpsBefore);
}

void frmMail::Command3_Click()
{
    if (!TDBGrid2->isHidden())
        TDBGrid2->hide();
    else
        directorySearch(20);
    txtTo->lineEdit()->setReadOnly(false);
    txtTo->setFocus();
    Wait::PumpEvents(5);
    toCaretEnd();
}

void frmMail::TDBGrid1_Click(int row)
{
    if (row < 0 || row >= TDBGrid1->rowCount())
        return;
    putToText(cell(TDBGrid1, row, 0));
    TDBGrid1->hide();
    // What is typed next goes to a visible box, not to the hidden grid.
    txtTo->setFocus();
    toCaretEnd();
}

void frmMail::TDBGrid2_Click(int row)
{
    if (row < 0 || row >= TDBGrid2->rowCount())
        return;
    putToText(cell(TDBGrid2, row, 3));
    TDBGrid2->hide();
    txtTo->setFocus();
    toCaretEnd();
}

void frmMail::TDBGrid2_HeadClick(int column)
{
    modLDAP::LdapResults().Sort(column);
    modLDAP::ShowLdapResults(TDBGrid2);
}

bool frmMail::handleToKey(QKeyEvent *k, bool release)
{
    const int key = k->key();
    const bool vertical = key == Qt::Key_Down || key == Qt::Key_Up;
    const bool take = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
    if (!TDBGrid1->isHidden()) {
        if (release) {
            if (vertical && !TypedToText.isEmpty()) {
                const QString typed = TypedToText;
                putToText(typed);
                if (!TypedToText.isEmpty()) {
                    // The text did not change, so no change event cleared it.
                    TypedToText.clear();
                    toCaretEnd();
                }
                TDBGrid1->setFocus();
                return true;
            }
            return false;
        }
        if (key == Qt::Key_Escape) {
            TDBGrid1->hide();
            return true;
        }
        if (vertical) {
            TypedToText = txtTo->currentText();
            const int row = qBound(0, TDBGrid1->currentRow() + (key == Qt::Key_Down ? 1 : -1), TDBGrid1->rowCount() - 1);
            TDBGrid1->setCurrentCell(row, 0);
            return true;
        }
        if (take) {
            const QString email = cell(TDBGrid1, TDBGrid1->currentRow(), 0);
            putToText(email);
            TDBGrid1->hide();
            return true;
        }
        return false;
    }
    if (!TDBGrid2->isHidden() && !release) {
        if (key == Qt::Key_Escape) {
            TDBGrid2->hide();
            return true;
        }
        if (vertical) {
            const int row = qBound(0, TDBGrid2->currentRow() + (key == Qt::Key_Down ? 1 : -1), TDBGrid2->rowCount() - 1);
            TDBGrid2->setCurrentCell(row, 0);
            return true;
        }
        if (take) {
            putToText(cell(TDBGrid2, TDBGrid2->currentRow(), 3));
            TDBGrid2->hide();
            return true;
        }
    }
    return false;
}

bool frmMail::eventFilter(QObject *watched, QEvent *e)
{
    const QEvent::Type type = e->type();
    if (watched == txtTo || watched == txtTo->lineEdit()) {
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            if (handleToKey(static_cast<QKeyEvent *>(e), type == QEvent::KeyRelease))
                return true;
        } else if (type == QEvent::MouseButtonDblClick) {
            txtTo_DblClick();
        }
        return QMainWindow::eventFilter(watched, e);
    }
    if (type == QEvent::MouseButtonRelease && (watched == imgPrevious || watched == lblPreviousQuery)) {
        imgPrevious_Click();
        return true;
    }
    if (type == QEvent::FocusIn
        && (watched == cbCompte || watched == cboPriority || watched == txtBcc || watched == txtCc
            || watched == txtSubject || watched == rtfMail)) {
        HideGrids();
        return QMainWindow::eventFilter(watched, e);
    }
    if (type == QEvent::KeyPress && (watched == TDBGrid1 || watched == TDBGrid2)) {
        auto *grid = static_cast<QTableWidget *>(watched);
        const int column = grid == TDBGrid1 ? 0 : 3;
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            txtTo->setFocus();
            putToText(cell(grid, grid->currentRow(), column));
            grid->hide();
            return true;
        }
        if (key == Qt::Key_Escape) {
            grid->hide();
            txtTo->setFocus();
            toCaretEnd();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// --- Address book, picker and priority -------------------------------------------------

void frmMail::ReyCommand2_Click()
{
    HideGrids();
    PhoneBookChoice.clear();
    PhoneBook::Show();
    if (!PhoneBookChoice.isEmpty())
        putToText(PhoneBookChoice);
}

void frmMail::imgPrevious_Click()
{
    PhoneBook::Show();
}

void frmMail::ReyCommand1_Click()
{
    HideGrids();
    frmSelectEmail::Show(txtTo, txtBcc, this);
}

void frmMail::cboPriority_Click()
{
    PriorityCode = PriorityFromItem(cboPriority->currentText());
    QColor colour = Qt::black;
    if (PriorityCode == 1)
        colour = QColor(255, 0, 0);
    else if (PriorityCode == 5)
        colour = QColor(128, 128, 128);
    QPalette pal = LabelPriority->palette();
    pal.setColor(QPalette::WindowText, colour);
    LabelPriority->setPalette(pal);
}
