#include "MailBase.h"
#include "mainwindow/display/MessageListModel.h"
#include "platform/error/VbError.h"

#include <QFont>
#include <sqlite3.h>
#include <gtest/gtest.h>

namespace {

class ListModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(makeMailBase());
        model.setDatabase(&db);
    }

    QStringList column(int c)
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, c).data().toString();
        return out;
    }

    zelto::db::Database db;
    MessageListModel model;
};

} // namespace

TEST_F(ListModel, ReceivedMailShowsItsFolderWithMarksColoursAndPatient)
{
    addMail(db, {.from = QStringLiteral("a@x.org"), .date = QStringLiteral("2024/03/02 09:00:00"),
                 .subject = QStringLiteral("Bilan"), .notRead = -1, .priority = 1,
                 .patient = QStringLiteral("DUPONT Jean")});
    addMail(db, {.from = QStringLiteral("b@x.org"), .date = QStringLiteral("2024/03/01 09:00:00"),
                 .subject = QStringLiteral("Lettre"), .priority = 5, .size = QVariant()});
    addMail(db, {.from = QStringLiteral("c@x.org"), .date = QStringLiteral("2024/03/03 09:00:00"), .priority = 2});
    addMail(db, {.from = QStringLiteral("d@x.org"), .box = QStringLiteral("Archives")});
    model.fill(QStringLiteral("Mails"), QStringLiteral("§"), {2, true, false});

    EXPECT_EQ(column(0), (QStringList{"b@x.org", "a@x.org", "c@x.org"}));
    EXPECT_EQ(column(1), (QStringList{"Lettre", "-=> DUPONT Jean - Bilan", "Sujet"}));
    EXPECT_EQ(column(2), (QStringList{"2024/03/01 09:00:00", "2024/03/02 09:00:00", "2024/03/03 09:00:00"}));
    EXPECT_EQ(column(3), (QStringList{"", "10", "10"})) << "a null size leaves its cell blank";
    EXPECT_EQ(column(4), (QStringList{"", "", ""}));

    struct Row {
        int row;
        bool bold;
        QColor colour;
    } rows[] = {{0, false, QColor(128, 128, 128)}, {1, true, QColor(255, 0, 0)}, {2, false, QColor()}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.row);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(model.index(r.row, c).data(Qt::FontRole).value<QFont>().bold(), r.bold);
            EXPECT_EQ(model.index(r.row, c).data(Qt::ForegroundRole).value<QColor>(), r.colour);
        }
        EXPECT_FALSE(model.index(r.row, 4).data(Qt::FontRole).isValid());
    }
    EXPECT_EQ(model.lastQueryRow(), 2) << "the newest message";
}

TEST_F(ListModel, OtherTablesShowNoMarksAndFormatTheirDates)
{
    db.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject, [Date], Size, Priority) VALUES "
                           "('dest@x.org', 'Envoi', '2024-05-06 07:08:09', 3, 1), ('autre@x.org', 'Deux', 'pas une date', 4, 1)"));
    model.fill(QStringLiteral("Outbox"), QString(), {2, false, false});
    EXPECT_EQ(column(0), (QStringList{"dest@x.org", "autre@x.org"}));
    EXPECT_EQ(column(2), (QStringList{"2024/05/06 07:08:09", "pas une date"}));
    EXPECT_FALSE(model.index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.lastQueryRow(), 1) << "the table's own last row";

    db.exec(QStringLiteral("INSERT INTO Trash (id, [From], Subject, [Date], NotRead, Priority, Patient, Box) "
                           "VALUES (7, 'x@x.org', 'Effacé', '2024/01/01 00:00:00', -1, 1, 'DUPONT Jean', '§')"));
    model.fill(QStringLiteral("Trash"), QString(), {2, true, false});
    EXPECT_EQ(column(1), (QStringList{"Effacé"})) << "no patient prefix outside received mail";
    EXPECT_FALSE(model.index(0, 1).data(Qt::FontRole).isValid());
}

TEST_F(ListModel, SortsByTheTextsOfAColumnBothWays)
{
    const qint64 a = addMail(db, {.from = QStringLiteral("zoe@x.org"), .date = QStringLiteral("2024/03/01 00:00:00"),
                                  .subject = QStringLiteral("élise"), .size = 100});
    const qint64 b = addMail(db, {.from = QStringLiteral("Anne@x.org"), .date = QStringLiteral("2024/03/02 00:00:00"),
                                  .subject = QStringLiteral("Martin"), .size = 20});
    const qint64 c = addMail(db, {.from = QStringLiteral("bob@x.org"), .date = QStringLiteral("2024/03/03 00:00:00"),
                                  .subject = QStringLiteral("dupont"), .patient = QStringLiteral("ZZ"), .size = 3});
    const qint64 d = addMail(db, {.from = QStringLiteral("bob@x.org"), .date = QStringLiteral("2024/02/01 00:00:00"),
                                  .subject = QStringLiteral("Dupont"), .size = 100});
    struct Case {
        MessageListModel::Sort sort;
        std::vector<qint64> order;
    } cases[] = {
        {{2, true, false}, {d, a, b, c}},
        {{2, true, true}, {c, b, a, d}},
        {{2, false, true}, {d, a, b, c}},  // not sorted: the query's order
        {{0, true, false}, {b, d, c, a}},  // case-blind; ties in the query's order
        {{0, true, true}, {a, c, d, b}},
        {{1, true, false}, {c, d, a, b}},  // "-=> ZZ - dupont" before the letters; accents by their letter
        {{3, true, false}, {d, a, b, c}},  // texts: "100" < "20" < "3"
        {{4, true, false}, {d, a, b, c}},  // the empty column changes nothing
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << t.sort.key << (t.sort.descending ? " desc" : " asc") << t.sort.sorted);
        model.fill(QStringLiteral("Mails"), QStringLiteral("§"), t.sort);
        std::vector<qint64> ids;
        for (int r = 0; r < model.rowCount(); ++r)
            ids.push_back(model.idAt(r));
        EXPECT_EQ(ids, t.order);
        EXPECT_EQ(model.idAt(model.lastQueryRow()), c) << "the newest row whatever the sort";
    }
    // Sorting again keeps the rows and moves a row's index with it.
    model.fill(QStringLiteral("Mails"), QStringLiteral("§"), {2, true, false});
    const QPersistentModelIndex kept = model.index(0, 1);
    model.sortRows({2, true, true});
    EXPECT_EQ(kept.row(), 3);
    EXPECT_EQ(model.rowOfId(d), 3);
}

// Every sort of a folder reads it in order through an index, so that sorting a large
// folder by sender or subject costs what the date sort does (no sorting pass).
TEST_F(ListModel, EverySortOfAFolderIsReadInIndexOrder)
{
    addMail(db, {});
    model.fill(QStringLiteral("Mails"), QStringLiteral("§"), {2, true, false});
    for (int key = 0; key < MessageListModel::Columns; ++key) {
        for (bool descending : {false, true}) {
            SCOPED_TRACE(testing::Message() << key << (descending ? " desc" : " asc"));
            const QByteArray sql = ("EXPLAIN QUERY PLAN " + model.fillQuery({key, true, descending})).toUtf8();
            sqlite3_stmt *st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &st, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db.handle());
            sqlite3_bind_text(st, 1, "§", -1, SQLITE_STATIC);
            QStringList plan;
            while (sqlite3_step(st) == SQLITE_ROW)
                plan << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
            sqlite3_finalize(st);
            EXPECT_FALSE(plan.join(u'|').contains(QLatin1String("TEMP B-TREE"))) << plan.join(u'|').toStdString();
            EXPECT_TRUE(plan.join(u'|').contains(QLatin1String("INDEX IdxMailsBox"))) << plan.join(u'|').toStdString();
        }
    }
}

TEST_F(ListModel, ReadsOnlyThePagesItShows)
{
    db.begin();
    for (int i = 0; i < 1000; ++i)
        addMail(db, {.date = QStringLiteral("2024/01/01 00:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                     .subject = QStringLiteral("n%1").arg(i)});
    db.commit();
    model.fill(QStringLiteral("Mails"), QStringLiteral("§"), {2, true, false});
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.pagesRead(), 0) << "a fill reads ids only";
    EXPECT_EQ(model.index(999, 1).data().toString(), QStringLiteral("n999"));
    EXPECT_EQ(model.index(960, 1).data().toString(), QStringLiteral("n960"));
    EXPECT_EQ(model.pagesRead(), 1);
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("n0"));
    EXPECT_EQ(model.pagesRead(), 2);
}

// A page's size, marks and patient lie in each row past the message's text: read there, a
// page of messages of a megabyte read thousands of pages of the base. They come from the
// list's index, and the base's pages looked up stay a handful (SQLite's own counters).
TEST_F(ListModel, APageReadsNothingOfItsMessagesTexts)
{
    const QString text(1 << 20, QLatin1Char('x'));
    for (int i = 0; i < 8; ++i) {
        const qint64 id = addMail(db, {.date = QStringLiteral("2024/03/0%1 09:00:00").arg(i + 1), .notRead = -1,
                                       .priority = 1, .patient = QStringLiteral("DUPONT Jean"), .size = 1 << 20});
        db.exec(QStringLiteral("UPDATE Mails SET Message = ?, HTMLMessage = ? WHERE id = ?"), {text, text, id});
    }
    model.fill(QStringLiteral("Mails"), QStringLiteral("§"), {2, true, false});
    const auto pagesLookedUp = [this](bool reset) {
        int hits = 0, misses = 0, highwater = 0;
        sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highwater, reset);
        sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, reset);
        return hits + misses;
    };
    pagesLookedUp(true);
    EXPECT_EQ(model.index(7, 1).data().toString(), QStringLiteral("-=> DUPONT Jean - Sujet"));
    EXPECT_EQ(model.index(7, 3).data().toString(), QStringLiteral("1048576"));
    EXPECT_TRUE(model.index(7, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.index(7, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_LT(pagesLookedUp(false), 50) << "16 MB of text lie in thousands of pages";
}

TEST_F(ListModel, RowsChangedOrGoneAfterTheFill)
{
    const qint64 a = addMail(db, {.subject = QStringLiteral("Un"), .notRead = -1});
    const qint64 b = addMail(db, {.date = QStringLiteral("2024/03/05 00:00:00"), .subject = QStringLiteral("Deux")});
    model.fill(QStringLiteral("Mails"), QStringLiteral("§"), {2, true, false});
    EXPECT_TRUE(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());

    db.exec(QStringLiteral("UPDATE Mails SET NotRead = 0 WHERE id = ?"), {a});
    db.exec(QStringLiteral("DELETE FROM Mails WHERE id = ?"), {b});
    model.refreshRow(0);
    model.refreshRow(1);
    EXPECT_FALSE(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.index(1, 1).data().toString(), QString()) << "a row gone shows blank cells";

    model.setSubjectAt(0, QStringLiteral("-=> DURAND Paul - Un"));
    model.refreshRow(0);
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("-=> DURAND Paul - Un"));
}

TEST_F(ListModel, AFolderNameIsAValueAndTablesComeFromAFixedList)
{
    addMail(db, {.subject = QStringLiteral("un"), .box = QStringLiteral("L'été")});
    addMail(db, {.subject = QStringLiteral("deux"), .box = QStringLiteral("Labo-2")});
    model.fill(QStringLiteral("Mails"), QStringLiteral("L'été"), {2, true, false});
    EXPECT_EQ(model.rowCount(), 1);
    model.fill(QStringLiteral("Mails"), QStringLiteral("' OR 1=1 --"), {2, true, false});
    EXPECT_EQ(model.rowCount(), 0);

    model.fill(QStringLiteral("Mails"), QStringLiteral("Labo-2"), {2, true, false});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_THROW(model.fill(QStringLiteral("Accounts"), QString(), {}), zelto::VbError);
    EXPECT_EQ(model.rowCount(), 0) << "a refused fill leaves the list empty";
    EXPECT_EQ(model.lastQueryRow(), -1);
}
