#include "mailstore/smtp/vbSendMail.h"
#include "mailstore/web/frmStatus.h"
#include "platform/dialogs/Dialogs.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QListWidget>
#include <gtest/gtest.h>

using zelto::testing::scriptedDialogs;

TEST(frmStatus, RelaysEventsToStatusList)
{
    QListWidget lstStatus;
    lstStatus.addItem(QStringLiteral("earlier"));
    frmStatus form(&lstStatus);
    EXPECT_TRUE(form.isHidden());

    emit form.poSendMail->Status(QStringLiteral("Connexion au serveur smtp.test"));
    emit form.poSendMail->Progress(42);
    ASSERT_EQ(lstStatus.count(), 3);
    EXPECT_EQ(lstStatus.item(1)->text(), QStringLiteral("Connexion au serveur smtp.test"));
    EXPECT_EQ(lstStatus.item(2)->text(), QStringLiteral("42"));
    EXPECT_EQ(lstStatus.currentRow(), -1);
    EXPECT_TRUE(lstStatus.selectedItems().isEmpty());
}

TEST(frmStatus, FailureIsShownAndWindowHidden)
{
    QListWidget lstStatus;
    frmStatus form(&lstStatus);
    form.show();
    scriptedDialogs().answerMessage(zelto::dialogs::vbOK);
    emit form.poSendMail->SendFailed(QStringLiteral("550 mailbox unavailable"));
    ASSERT_EQ(scriptedDialogs().shown().size(), 1);
    const auto &box = scriptedDialogs().shown().first();
    EXPECT_EQ(box.text, QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes : \r\n550 mailbox unavailable"));
    EXPECT_EQ(box.style, zelto::dialogs::vbOKOnly);
    EXPECT_EQ(box.title, QApplication::applicationName());
    EXPECT_TRUE(form.isHidden());

    form.show();
    emit form.poSendMail->SendSuccesful();
    EXPECT_TRUE(form.isHidden());
}

TEST(frmStatus, UnloadFocusesStatusList)
{
    QWidget mainWindow;
    auto *lstStatus = new QListWidget(&mainWindow);
    auto *other = new QListWidget(&mainWindow);
    mainWindow.show();
    QApplication::setActiveWindow(&mainWindow);
    other->setFocus();
    frmStatus form(lstStatus);
    form.close();
    EXPECT_TRUE(lstStatus->hasFocus());
}
