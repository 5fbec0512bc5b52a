/*
 * Lets the user pick the export user from session_.users in a modal list and stores the pick in
 * the session. Form_Load lists each row whose first field is not empty and preselects the first
 * row whose field 1 equals session_.currentOwner, or else the first line. Each item carries its
 * row index, which OK hands to practice::userAt to set session_.user. Cancelling clears
 * session_.user.name.
 */
#include "practice/windows/frmUserSelect.h"

#include "platform/dialogs/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using practice::ExportSession;

int frmUserSelect::Show(ExportSession &session, const QPoint *topLeft)
{
    frmUserSelect w(session);
    w.Form_Load();
    // The move happens after loading and before exec, so the window opens at that point.
    if (topLeft)
        w.move(*topLeft);
    return zelto::dialogs::execDialog(&w);
}

frmUserSelect::frmUserSelect(ExportSession &session)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session)
{
    setObjectName(QStringLiteral("frmUserSelect"));
    setWindowTitle(QStringLiteral("Utilisateurs"));
    setModal(true);
    Label1 = new QLabel(QStringLiteral("Selectionner l'utilisateur :"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ReyListBox1 = new QListWidget(this);
    ReyListBox1->setObjectName(QStringLiteral("ReyListBox1"));
    ReyCommand2 = new QPushButton(QStringLiteral("&Ok"), this);
    ReyCommand2->setObjectName(QStringLiteral("ReyCommand2"));
    ReyCommand2->setDefault(true);
    ReyCommand1 = new QPushButton(QStringLiteral("&Annuler"), this);
    ReyCommand1->setObjectName(QStringLiteral("ReyCommand1"));
    connect(ReyCommand2, &QPushButton::clicked, this, &frmUserSelect::ReyCommand2_Click);
    connect(ReyCommand1, &QPushButton::clicked, this, &frmUserSelect::ReyCommand1_Click);
    connect(ReyListBox1, &QListWidget::itemActivated, this, &frmUserSelect::ReyListBox1_ItemActivated);

    auto *v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(ReyListBox1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ReyCommand2);
    buttons->addWidget(ReyCommand1);
    v->addLayout(buttons);
    resize(560, 260);
}

QString frmUserSelect::LineOf(const QStringList &row)
{
    const QString sep = QStringLiteral("-/-");
    // Missing fields read as empty, so the row {"a"} gives "a-/--/--/-".
    return row.value(0) + sep + row.value(2) + sep + row.value(3) + sep + row.value(4);
}

void frmUserSelect::Form_Load()
{
    ReyListBox1->clear();
    int picked = -1;
    for (int i = 0; i < session_.users.size(); ++i) {
        const QStringList &row = session_.users[i];
        // Skipped rows make list positions differ from row indexes, which is why each item stores
        // its index.
        if (row.value(0).isEmpty())
            continue;
        auto *item = new QListWidgetItem(LineOf(row), ReyListBox1);
        // The row itself is kept with its line: paths may hold the separator.
        item->setData(Qt::UserRole, i);
        // count() - 1 is the item just added. Only the first matching owner is kept, and an empty
        // currentOwner matches nothing.
        if (picked < 0 && !session_.currentOwner.isEmpty() && row.value(1) == session_.currentOwner)
            picked = ReyListBox1->count() - 1;
    }
    if (ReyListBox1->count() > 0)
        ReyListBox1->setCurrentRow(picked < 0 ? 0 : picked);
}

void frmUserSelect::ReyCommand2_Click()
{
    const QListWidgetItem *item = ReyListBox1->currentItem();
    if (!item)
        return;
    // The row comes from the item's stored index, not from its position in the list.
    session_.user = practice::userAt(session_.users, item->data(Qt::UserRole).toInt());
    accept();
}

void frmUserSelect::ReyListBox1_ItemActivated()
{
    ReyCommand2_Click();
}

void frmUserSelect::ReyCommand1_Click()
{
    reject();
}

void frmUserSelect::reject()
{
    // Only the name is cleared; the rest of session_.user keeps its earlier value.
    session_.user.name.clear();
    QDialog::reject();
}
