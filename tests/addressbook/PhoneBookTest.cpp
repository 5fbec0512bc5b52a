// The address book window: search, the e-mail and web buttons, the callers' road.
#include "BookFixture.h"
#include "common/compose/ComposeRequest.h"

#include "addressbook/PhoneBookData.h"
#include "common/windows/ExternalBrowser.h"

#include <QApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>

using namespace zelto;
using namespace zelto::testing;

namespace {

class PhoneBookTest : public BookFixture {};

TEST_F(PhoneBookTest, SearchByLastNameMovesToTheFirstMatchAndStaysWhenNoneMatches)
{
    addContacts(book, {{"DUMO", "Anne", "a@x.fr", ""},
                       {"DUXA", "Bea", "b@x.fr", ""},
                       {"MARO", "Carl", "c@x.fr", ""},
                       {"O'BRIEN", "Dan", "d@x.fr", ""},
                       {"ÉLIE", "Eve", "e@x.fr", ""}});
    PhoneBook::instance();
    auto *search = control<QLineEdit>("Rechercher");
    struct Step {
        const char *typed;
        const char *current;
    } steps[] = {
        {"d", "DUMO"}, {"du", "DUMO"}, {"dux", "DUXA"}, {"duxz", "DUXA"}, // nothing found: stays
        {"m", "MARO"},  {"*A", "DUXA"}, {"o'b", "O'BRIEN"},                 // an apostrophe is a letter
        {"é", "ÉLIE"},  {"", "DUMO"},
    };
    for (const Step &s : steps) {
        search->setText(QString::fromUtf8(s.typed));
        EXPECT_EQ(shownName(), QString::fromUtf8(s.current)) << s.typed;
    }
    auto *grid = control<QTableView>("DBGrid1");
    EXPECT_EQ(grid->currentIndex().row(), 0) << "the grid follows";
}

TEST_F(PhoneBookTest, GridChoosesTheContactAndBringsTheFirstTab)
{
    addContacts(book, {{"DUMO", "Anne", "a@x.fr", ""}, {"MARO", "Carl", "c@x.fr", ""}});
    PhoneBook::instance();
    auto *tabs = control<QTabWidget>("SSTab1");
    tabs->setCurrentIndex(1);
    auto *grid = control<QTableView>("DBGrid1");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Prénom"));
    grid->setCurrentIndex(grid->model()->index(1, 0));
    EXPECT_EQ(shownName(), QStringLiteral("MARO"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(tabs->isTabVisible(2)) << "the picture tab never shows";
}

TEST_F(PhoneBookTest, EmailButtonsWriteToTheContactOrPickTheAddress)
{
    struct Case {
        const char *what;
        const char *email;
        const char *apicrypt;
        bool pick;
        int button;
        QStringList launched; // the composer's argument, when started
        const char *choice;
        bool closes;
    } cases[] = {
        {"address as stored, blank included", " jd@x.fr", "", false, 0, {" jd@x.fr§§§§"}, "", false},
        {"placeholder only beeps", "-", "", false, 0, {}, "", false},
        {"blank address only beeps", "  ", "", false, 0, {}, "", false},
        {"Apicrypt address", "jd@x.fr", "jd@medecin.apicrypt.org", false, 2, {"jd@medecin.apicrypt.org§§§§"}, "", false},
        {"no Apicrypt address only beeps", "jd@x.fr", "-", false, 2, {}, "", false},
        {"pick the address, trimmed", " jd@x.fr ", "a@apicrypt.org", true, 0, {}, "jd@x.fr", true},
        {"pick falls back to the Apicrypt address", "", " a@apicrypt.org", true, 0, {}, "a@apicrypt.org", true},
        {"pick of the placeholder gives nothing", "-", "a@apicrypt.org", true, 0, {}, "", true},
        {"pick the Apicrypt address", "jd@x.fr", "-", true, 2, {}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        launcher.starts.clear();
        {
            db::Database db(book);
            db.exec(QStringLiteral("DELETE FROM tblPhoneBook"));
        }
        addContacts(book, {{"DUPONT", "Jean", QString::fromUtf8(c.email), QString::fromUtf8(c.apicrypt)}});
        PhoneBookPickMode = c.pick;
        PhoneBookChoice.clear();
        PhoneBook::instance();
        click(QStringLiteral("cmdWebEmail_%1").arg(c.button).toLatin1().constData());
        QStringList launched;
        for (const RecordingLauncher::Start &s : launcher.starts) {
            EXPECT_TRUE(s.program.endsWith(QStringLiteral("/ZeltoSendMail")));
            for (const QString &arg : s.args)
                launched << ComposeRequest::Decode(ComposeRequest::Received(arg).value_or(arg))
                                .value_or(QStringList{arg})
                                .join(QChar(0xA7));
        }
        EXPECT_EQ(launched, c.launched);
        if (c.pick) {
            EXPECT_EQ(PhoneBookChoice, QString::fromUtf8(c.choice));
        }
        EXPECT_EQ(PhoneBook::isLoaded(), !c.closes);
        PhoneBook::Unload();
        flushDeletes();
    }
}

TEST_F(PhoneBookTest, WebPageButtonShowsThePageThenClosesTheWindow)
{
    QList<QUrl> opened;
    ExternalBrowser::SetOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    {
        db::Database db(book);
        db.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email, Webpage) VALUES "
                               "('A', 'B', 'a@b.fr', ''), ('C', 'D', 'c@d.fr', 'https://www.cabinet.example/')"));
    }
    PhoneBook::instance();
    click("cmdWebEmail_1");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(PhoneBook::isLoaded()) << "an empty page address only beeps";
    click("cmdFirst");
    click("cmdNext");
    click("cmdWebEmail_1");
    ExternalBrowser::SetOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://www.cabinet.example/")));
    EXPECT_FALSE(PhoneBook::isLoaded());
}

TEST_F(PhoneBookTest, NewContactModeStartsOneNewContactWhenTheWindowShows)
{
    addContacts(book, {{"DUMO", "Anne", "a@x.fr", ""}});
    PhoneBookMode = QStringLiteral("NEW");
    bool checked = false;
    scriptedDialogs().answerDialog(QStringLiteral("PhoneBook"), [&](QDialog *d) {
        auto *w = static_cast<PhoneBook *>(d);
        w->show();
        EXPECT_TRUE(w->editing());
        EXPECT_EQ(w->Data1->editMode(), PhoneBookData::dbEditAdd);
        EXPECT_EQ(box(0)->text(), QString());
        EXPECT_EQ(w->focusWidget(), box(0));
        EXPECT_TRUE(PhoneBookMode.isEmpty());
        box(0)->setText(QStringLiteral("NOUVEAU"));
        w->Form_Activate(); // the user comes back to the window
        EXPECT_EQ(box(0)->text(), QStringLiteral("NOUVEAU"));
        checked = true;
        return int(QDialog::Rejected);
    });
    PhoneBook::Show();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(PhoneBook::isLoaded()) << "unloaded when the call returns";
    EXPECT_EQ(column(book, QStringLiteral("LastName")), QStringList{"DUMO"}) << "the unsaved contact is dropped";
}

TEST_F(PhoneBookTest, NavigatorMovesThroughTheRowsInStoredOrder)
{
    addContacts(book, {{"ZOLA", "A", "z@x.fr", ""}, {"ABEL", "B", "a@x.fr", ""}, {"MARC", "C", "m@x.fr", ""}});
    PhoneBook::instance();
    EXPECT_EQ(shownName(), QStringLiteral("ZOLA"));
    const struct {
        const char *button;
        const char *shown;
    } steps[] = {{"cmdNext", "ABEL"}, {"cmdLast", "MARC"}, {"cmdNext", "MARC"}, {"cmdPrevious", "ABEL"}, {"cmdFirst", "ZOLA"}};
    for (const auto &s : steps) {
        click(s.button);
        EXPECT_EQ(shownName(), QLatin1String(s.shown)) << s.button;
    }
}

// Paints of the grid's rows, as the screen receives them.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget *viewport) : viewport_(viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == viewport_ && e->type() == QEvent::Paint) region += static_cast<QPaintEvent *>(e)->region();
        return false;
    }
    QRegion region;

private:
    QWidget *viewport_;
};

TEST_F(PhoneBookTest, GridHighlightFollowsTheNavigatorAndTheSearch)
{
    addContacts(book, {{"ZOLA", "A", "z@x.fr", ""}, {"ABEL", "B", "a@x.fr", ""}, {"MARC", "C", "m@x.fr", ""}});
    PhoneBook &w = PhoneBook::instance();
    auto *grid = control<QTableView>("DBGrid1");
    auto *tabs = control<QTabWidget>("SSTab1");
    w.show();
    QCoreApplication::processEvents();
    const struct {
        const char *move; // a navigator button, or text typed in the search box
        bool typed;
        int from, to;
    } moves[] = {{"cmdNext", false, 0, 1}, {"cmdLast", false, 1, 2}, {"ZO", true, 2, 0}, {"MA", true, 0, 2}};
    for (const auto &m : moves) {
        tabs->setCurrentIndex(1);
        QCoreApplication::processEvents();
        PaintedRegion painted(grid->viewport());
        if (m.typed) control<QLineEdit>("Rechercher")->setText(QLatin1String(m.move));
        else click(m.move);
        QCoreApplication::processEvents();
        EXPECT_EQ(grid->selectionModel()->selectedRows(), QModelIndexList{grid->model()->index(m.to, 0)}) << m.move;
        // Both rows are drawn again: the one left loses its highlight, the one reached gets it.
        for (const int row : {m.from, m.to}) {
            const QRect rect = grid->visualRect(grid->model()->index(row, 0));
            EXPECT_TRUE(painted.region.contains(rect)) << m.move << ": row " << row << " not repainted";
        }
        EXPECT_EQ(tabs->currentIndex(), 1) << m.move << ": a move of the grid by the window is no choice of the user";
    }
    w.hide();
}

} // namespace
