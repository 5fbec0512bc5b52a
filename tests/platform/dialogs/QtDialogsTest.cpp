// The boxes the programs really show: Qt's own buttons read in French once the
// catalogue is installed, and a proposed full path opens the file dialog in its folder.
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Translations.h"
#include "support/CancelRoads.h"
#include "support/ScriptedDialogs.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The Qt boxes for the length of a test.
class RealBoxes : public ::testing::Test {
protected:
    void SetUp() override { previous_ = zelto::dialogs::setBackend(nullptr); }
    void TearDown() override { zelto::dialogs::setBackend(previous_); }

    // Runs `look` on the modal box once it is up, then closes it with `answer`.
    static void whenShown(std::function<void(QWidget *)> look)
    {
        QTimer::singleShot(0, [look] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box) {
                ADD_FAILURE() << "no box shown";
                return;
            }
            look(box);
        });
    }

private:
    zelto::dialogs::Backend *previous_ = nullptr;
};

TEST_F(RealBoxes, StandardButtonsReadInFrench)
{
    ASSERT_TRUE(zelto::dialogs::installFrenchTranslations())
        << "qtbase_fr missing from " << zelto::dialogs::qtTranslationsFolder().toStdString();
    struct Case {
        int style;
        QStringList texts;
        int answer; // given by the last button
    };
    const Case cases[] = {
        {zelto::dialogs::vbOKCancel, {QStringLiteral("OK"), QStringLiteral("Annuler")}, zelto::dialogs::vbCancel},
        {zelto::dialogs::vbYesNo, {QStringLiteral("Oui"), QStringLiteral("Non")}, zelto::dialogs::vbNo},
        {zelto::dialogs::vbYesNoCancel, {QStringLiteral("Oui"), QStringLiteral("Non"), QStringLiteral("Annuler")},
         zelto::dialogs::vbCancel},
    };
    for (const Case &c : cases) {
        QStringList seen;
        whenShown([&seen, &c](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_TRUE(box);
            QPushButton *last = nullptr;
            for (const QString &expected : c.texts) {
                bool found = false;
                for (QAbstractButton *b : box->buttons())
                    if (b->text().remove(u'&') == expected) {
                        found = true;
                        last = static_cast<QPushButton *>(b);
                    }
                if (found) seen << expected;
            }
            if (last) last->click();
            else box->reject();
        });
        EXPECT_EQ(zelto::dialogs::msgBox(QStringLiteral("Voulez-vous continuer ?"), c.style), c.answer);
        EXPECT_EQ(seen, c.texts);
    }
}

// Escape and the title bar's close are no answer to a box whose buttons are all answers: it
// stays until one is clicked. Where a Cancel or a lone OK stands, they are that button.
TEST_F(RealBoxes, EscapeAndCloseAnswerOnlyWhereCancelOrOkStands)
{
    using namespace zelto::dialogs;
    const struct {
        int style;
        bool stays;
        int answer; // to Escape or the close, else to the click on `then` once the box stayed
        QMessageBox::StandardButton then = QMessageBox::NoButton;
    } cases[] = {
        {vbYesNo, true, vbNo, QMessageBox::No},
        {vbYesNo | vbDefaultButton2, true, vbYes, QMessageBox::Yes},
        {vbAbortRetryIgnore, true, vbIgnore, QMessageBox::Ignore},
        {vbYesNoCancel, false, vbCancel},
        {vbOKCancel, false, vbCancel},
        {vbRetryCancel, false, vbCancel},
        {vbOKOnly, false, vbOK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        for (const bool escape : {true, false}) {
            bool stayed = false;
            whenShown([&stayed, escape, &c](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                ASSERT_TRUE(box);
                if (escape)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    zelto::testing::closeFromTitleBar(box);
                QCoreApplication::processEvents();
                stayed = box->isVisible();
                if (stayed)
                    (box->button(c.then) ? box->button(c.then) : box->buttons().first())->click();
            });
            EXPECT_EQ(msgBox(QStringLiteral("Le faire maintenant ?"), c.style), c.answer);
            EXPECT_EQ(stayed, c.stays) << (escape ? "Escape" : "close");
        }
    }
}

// A box the program closes (Forms::CloseBoxInFront rejects it, the program's own close, its
// owner gone while it is up) is no answer, whatever its buttons: neither Cancel nor the lone
// OK, nor the "Non" Qt would take it for.
TEST_F(RealBoxes, ABoxTheProgramClosesIsNoAnswer)
{
    using namespace zelto::dialogs;
    const struct {
        const char *how;
        std::function<void(QMessageBox *, QWidget *owner)> close;
    } ways[] = {
        {"rejected", [](QMessageBox *box, QWidget *) { box->reject(); }},
        {"closed by the program", [](QMessageBox *box, QWidget *) { box->close(); }},
        {"its owner gone", [](QMessageBox *, QWidget *owner) { delete owner; }},
    };
    for (const auto &way : ways) {
        for (const int style : {vbOKOnly, vbOKCancel, vbYesNo, vbYesNoCancel, vbAbortRetryIgnore, vbRetryCancel}) {
            SCOPED_TRACE(std::string(way.how) + " " + std::to_string(style));
            QPointer<QWidget> owner = new QWidget;
            owner->show();
            bool shown = false;
            whenShown([&](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                ASSERT_TRUE(box);
                shown = box->isVisible();
                way.close(box, owner);
            });
            EXPECT_EQ(msgBox(QStringLiteral("Effacer le résultat de DUPONT Jean ?"), style, {}, owner), NoAnswer);
            EXPECT_TRUE(shown);
            delete owner.data();
        }
    }
}

// Qt 6 names the file dialog's types in a context the French catalogue does not hold yet.
TEST_F(RealBoxes, FileTypesAndSizesReadInFrench)
{
    ASSERT_TRUE(zelto::dialogs::installFrenchTranslations());
    const QString folder = zelto::testing::tempDir() + QStringLiteral("/Pièces");
    QDir().mkpath(folder);
    QAbstractFileIconProvider icons;
    EXPECT_EQ(icons.type(QFileInfo(folder)), QStringLiteral("Dossier"));
    EXPECT_EQ(QLocale().formattedDataSize(1536), QStringLiteral("1,50 Kio"));
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 14), QLocale::LongFormat), QStringLiteral("lundi 14 décembre 2026"));
}

TEST_F(RealBoxes, SaveDialogOpensInTheFolderOfAFullPath)
{
    const QString folder = zelto::testing::tempDir() + QStringLiteral("/Pièces");
    QDir().mkpath(folder);
    QString shownFolder, shownName;
    whenShown([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_TRUE(dialog);
        shownFolder = dialog->directory().absolutePath();
        const QStringList selected = dialog->selectedFiles();
        shownName = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
        dialog->reject();
    });
    zelto::dialogs::FileDialogRequest r;
    r.kind = zelto::dialogs::FileDialogKind::Save;
    r.directory = QStringLiteral("/tmp");
    r.fileName = folder + QStringLiteral("/compte rendu.pdf");
    r.filter = QStringLiteral("Tous les fichiers (*)");
    EXPECT_TRUE(zelto::dialogs::backend().fileDialog(r, nullptr).isEmpty());
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(shownName, QStringLiteral("compte rendu.pdf"));
}

} // namespace

TEST_F(RealBoxes, ABoxOpensOverTheWindowThatShowsWhenNoneIsNamed)
{
    // A window being shown for the first time is not active yet; its box must still be
    // its child, or the box opens behind it.
    QWidget window;
    QWidget child(&window);
    window.show();
    QWidget *parent = nullptr;
    whenShown([&parent](QWidget *box) {
        parent = box->parentWidget();
        static_cast<QMessageBox *>(box)->reject();
    });
    zelto::dialogs::msgBox(QStringLiteral("Alerte"), zelto::dialogs::vbOKCancel);
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(zelto::dialogs::boxOwner(&child), &window);
}
