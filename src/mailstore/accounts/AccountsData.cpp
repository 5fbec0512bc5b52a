#include "mailstore/accounts/AccountsData.h"

#include "platform/error/VbError.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

AccountsData::AccountsData(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("Data1"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    auto button = [this](const char *name, Qt::ArrowType arrow, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        if (text.isEmpty())
            b->setArrowType(arrow);
        else
            b->setText(text);
        return b;
    };
    cmdFirst = button("cmdFirst", Qt::NoArrow, QStringLiteral("|◀"));
    cmdPrevious = button("cmdPrevious", Qt::LeftArrow, {});
    cmdNext = button("cmdNext", Qt::RightArrow, {});
    cmdLast = button("cmdLast", Qt::NoArrow, QStringLiteral("▶|"));
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setAlignment(Qt::AlignCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    row->addWidget(cmdFirst);
    row->addWidget(cmdPrevious);
    row->addWidget(lblCaption, 1);
    row->addWidget(cmdNext);
    row->addWidget(cmdLast);
    connect(cmdFirst, &QToolButton::clicked, this, &AccountsData::MoveFirst);
    connect(cmdPrevious, &QToolButton::clicked, this, &AccountsData::MovePrevious);
    connect(cmdNext, &QToolButton::clicked, this, &AccountsData::MoveNext);
    connect(cmdLast, &QToolButton::clicked, this, &AccountsData::MoveLast);
}

void AccountsData::setCaption(const QString &caption)
{
    lblCaption->setText(caption);
}

void AccountsData::Refresh()
{
    if (!db_ || !db_->isOpen())
        throw zelto::VbError(zelto::vberr::JetFileNotFound, QStringLiteral("La base des comptes n'est pas ouverte."), QStringLiteral("Data1"));
    mode_ = dbEditNone;
    rows_ = recordSource_.compare(QLatin1String("accounts"), Qt::CaseInsensitive) == 0 ? Accounts::InTableOrder(*db_)
                                                                                        : Accounts::ByNameOrder(*db_);
    position_ = -1;
    moveTo(rows_.isEmpty() ? -1 : 0);
}

void AccountsData::moveTo(int position)
{
    if (mode_ == dbEditAdd)
        mode_ = dbEditNone;
    position_ = position;
    emit Reposition();
}

void AccountsData::MoveFirst()
{
    if (!rows_.isEmpty())
        moveTo(0);
}

void AccountsData::MoveLast()
{
    if (!rows_.isEmpty())
        moveTo(int(rows_.size()) - 1);
}

void AccountsData::MovePrevious()
{
    if (position_ > 0)
        moveTo(position_ - 1);
}

void AccountsData::MoveNext()
{
    if (position_ >= 0 && position_ + 1 < rows_.size())
        moveTo(position_ + 1);
}

bool AccountsData::FindFirst(const QString &compte)
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].Compte.compare(compte, Qt::CaseInsensitive) == 0) {
            moveTo(i);
            return true;
        }
    return false;
}

void AccountsData::AddNew()
{
    mode_ = dbEditAdd;
}

void AccountsData::Edit()
{
    if (hasCurrent())
        mode_ = dbEditInProgress;
}

void AccountsData::Update(const Accounts::Account &values)
{
    if (!db_)
        return;
    Accounts::Account row = values;
    row.rowKey = mode_ == dbEditInProgress && hasCurrent() ? current().rowKey : 0;
    const qint64 key = Accounts::Save(*db_, row);
    Refresh();
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].rowKey == key) {
            moveTo(i);
            break;
        }
}

void AccountsData::CancelUpdate()
{
    mode_ = dbEditNone;
    emit Reposition();
}

bool AccountsData::Delete(qint64 rowKey)
{
    if (!db_ || !Accounts::Delete(*db_, rowKey))
        return false;
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_.at(i).rowKey != rowKey)
            continue;
        rows_.removeAt(i);
        if (position_ > i || position_ >= rows_.size())
            --position_;
        break;
    }
    return true;
}
