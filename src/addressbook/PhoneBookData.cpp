#include "addressbook/PhoneBookData.h"

#include "platform/error/VbError.h"

#include <QHBoxLayout>
#include <QToolButton>

using zelto::VbError;

namespace {

const QString kRowKey = QStringLiteral("RowKey");

QToolButton *arrow(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

const QStringList PhoneBookData::WritableColumns = {
    QStringLiteral("LastName"),  QStringLiteral("FirstName"), QStringLiteral("Company"),
    QStringLiteral("Adress"),    QStringLiteral("PostalCode"), QStringLiteral("City"),
    QStringLiteral("Country"),   QStringLiteral("Telephone"), QStringLiteral("Cellular"),
    QStringLiteral("Email"),     QStringLiteral("Webpage"),   QStringLiteral("Photopath"),
    QStringLiteral("Apicrypt"),  QStringLiteral("Zeltocrypt"), QStringLiteral("Infos"),
};

int PhoneBookData::ColumnWidth(const QString &column)
{
    if (column.compare(QLatin1String("Email"), Qt::CaseInsensitive) == 0 ||
        column.compare(QLatin1String("Apicrypt"), Qt::CaseInsensitive) == 0)
        return 128;
    if (column.compare(QLatin1String("Zeltocrypt"), Qt::CaseInsensitive) == 0 ||
        column.compare(QLatin1String("Infos"), Qt::CaseInsensitive) == 0)
        return 0;
    return 50;
}

PhoneBookData::PhoneBookData(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    cmdFirst = arrow(this, "cmdFirst", QStringLiteral("|◀"));
    cmdPrevious = arrow(this, "cmdPrevious", QStringLiteral("◀"));
    cmdNext = arrow(this, "cmdNext", QStringLiteral("▶"));
    cmdLast = arrow(this, "cmdLast", QStringLiteral("▶|"));
    auto move = [this](void (PhoneBookData::*step)()) {
        return [this, step] {
            emit Validate();
            (this->*step)();
        };
    };
    connect(cmdFirst, &QToolButton::clicked, this, move(&PhoneBookData::MoveFirst));
    connect(cmdPrevious, &QToolButton::clicked, this, move(&PhoneBookData::MovePrevious));
    connect(cmdNext, &QToolButton::clicked, this, move(&PhoneBookData::MoveNext));
    connect(cmdLast, &QToolButton::clicked, this, move(&PhoneBookData::MoveLast));
}

void PhoneBookData::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Two arrows at each end, as wide as the frame is high.
    const int h = height() - 2, w = qMin(h, (width() - 2) / 4);
    cmdFirst->setGeometry(1, 1, w, h);
    cmdPrevious->setGeometry(1 + w, 1, w, h);
    cmdNext->setGeometry(width() - 1 - 2 * w, 1, w, h);
    cmdLast->setGeometry(width() - 1 - w, 1, w, h);
}

void PhoneBookData::OpenBook(const QString &path)
{
    CloseBook();
    db_.open(path);
}

void PhoneBookData::CloseBook()
{
    Unbind();
    db_.close();
}

void PhoneBookData::Unbind()
{
    rows_.clear();
    columns_.clear();
    position_ = -1;
    mode_ = dbEditNone;
    emit RowsReset();
    emit Reposition();
}

void PhoneBookData::Refresh()
{
    Unbind();
    if (!db_.isOpen())
        throw VbError(zelto::vberr::JetFileNotFound, zelto::vbErrorDescription(zelto::vberr::JetFileNotFound));
    rows_ = db_.query(QStringLiteral("SELECT rowid AS RowKey, * FROM tblPhoneBook ORDER BY rowid"));
    for (const QString &c : db_.columns(QStringLiteral("tblPhoneBook")))
        for (const QString &w : WritableColumns)
            if (c.compare(w, Qt::CaseInsensitive) == 0)
                columns_ << w;
    position_ = rows_.isEmpty() ? -1 : 0;
    emit RowsReset();
    emit Reposition();
}

QVariant PhoneBookData::field(const QString &column) const
{
    if (mode_ == dbEditAdd || !hasCurrent())
        return {};
    return rows_.at(position_).value(column);
}

void PhoneBookData::moveTo(int i)
{
    if (i < 0 || i >= rows_.size())
        return;
    // Leaving a row abandons an edit that was not stored.
    mode_ = dbEditNone;
    position_ = i;
    emit Reposition();
}

void PhoneBookData::MoveFirst() { moveTo(0); }
void PhoneBookData::MoveLast() { moveTo(int(rows_.size()) - 1); }
void PhoneBookData::MovePrevious() { moveTo(qMax(0, position_ - 1)); }
void PhoneBookData::MoveNext() { moveTo(qMin(int(rows_.size()) - 1, position_ + 1)); }

void PhoneBookData::AddNew()
{
    mode_ = dbEditAdd;
    emit Reposition();
}

void PhoneBookData::Edit()
{
    if (hasCurrent())
        mode_ = dbEditInProgress;
}

void PhoneBookData::CancelUpdate()
{
    const bool wasNew = mode_ == dbEditAdd;
    mode_ = dbEditNone;
    if (wasNew)
        emit Reposition();
}

QSqlRecord PhoneBookData::readRow(qint64 key)
{
    const zelto::db::Rows found =
        db_.query(QStringLiteral("SELECT rowid AS RowKey, * FROM tblPhoneBook WHERE rowid = ?"), {key});
    return found.value(0);
}

void PhoneBookData::Update(const QMap<QString, QVariant> &values)
{
    if (mode_ == dbEditNone)
        return;
    if (!db_.isOpen())
        throw VbError(zelto::vberr::JetFileNotFound, zelto::vbErrorDescription(zelto::vberr::JetFileNotFound));
    QStringList names;
    zelto::db::Values bound;
    for (const QString &column : columns_) {
        if (!values.contains(column))
            continue;
        names << zelto::db::quoteIdentifier(column, WritableColumns);
        bound << values.value(column);
    }
    if (mode_ == dbEditAdd) {
        db_.exec(zelto::db::insertStatement(QStringLiteral("tblPhoneBook"), names), bound);
        rows_.append(readRow(db_.lastInsertId()));
        position_ = int(rows_.size()) - 1;
        mode_ = dbEditNone;
        emit RowsReset();
    } else if (hasCurrent()) {
        const qint64 key = rows_.at(position_).value(kRowKey).toLongLong();
        if (!names.isEmpty()) {
            bound << key;
            db_.exec(QStringLiteral("UPDATE tblPhoneBook SET ") + names.join(QStringLiteral(" = ?, ")) +
                         QStringLiteral(" = ? WHERE rowid = ?"),
                     bound);
        }
        rows_[position_] = readRow(key);
        mode_ = dbEditNone;
        emit RowChanged(position_);
    }
    emit Reposition();
}

QVariant PhoneBookData::currentKey() const
{
    return hasCurrent() ? rows_.at(position_).value(kRowKey) : QVariant();
}

bool PhoneBookData::Delete(const QVariant &rowKey)
{
    if (rowKey.isNull())
        return false;
    const bool deleted = db_.exec(QStringLiteral("DELETE FROM tblPhoneBook WHERE rowid = ?"), {rowKey}) > 0;
    mode_ = dbEditNone;
    return deleted;
}
