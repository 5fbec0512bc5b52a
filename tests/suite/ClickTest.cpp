// ZeltoMail as the user meets it: the built program on a real X server with a window
// manager, clicked with the real mouse (XTest through xdotool) while a large message is
// being shown. What is checked is what the views paint as selected, and what the commands
// then act on. No delay decides anything: the worker that builds the large page is held
// at a gate of the test build while the second click comes, and every wait is for a state.
// An input the window may not have taken is given again until it shows (inputUntil).
#include "ProgramDriver.h"

#include "mailstore/accounts/Accounts.h"
#include "mailstore/db/MailDatabase.h"
#include "platform/db/Database.h"
#include "platform/db/Template.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPoint>
#include <QStandardPaths>
#include <csignal>

using namespace suite_test;

namespace {

const QString Large = QStringLiteral("Résultats complets ≥ 5 µg/l");
const QString LargeEnd = QStringLiteral("Fin : œdème, Łukasz, 25 €");

// A display of its own: Xvfb, and openbox managing its windows unless told.
class XDisplay {
public:
    explicit XDisplay(bool windowManager = true)
    {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        if (!server_.waitForStarted(10000))
            return;
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(30000))
            number += server_.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        managed_ = windowManager;
        if (!windowManager)
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        manager_.setProcessEnvironment(env);
        manager_.setProcessChannelMode(QProcess::ForwardedChannels);
        manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        manager_.waitForStarted(10000);
    }
    ~XDisplay()
    {
        for (QProcess *p : {&manager_, &server_}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
    bool running() const { return !name.isEmpty() && (!managed_ || manager_.state() == QProcess::Running); }
    // A left click of the mouse at a point of the screen.
    bool click(const QPoint &at) const
    {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    // Keys typed on the window that has the focus ("ctrl+End", "ctrl+a"...).
    bool keys(const QStringList &keys) const
    {
        return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys);
    }
    // Turns of the mouse wheel where the pointer is (down, or up).
    bool wheel(int turns, bool down) const
    {
        return xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(turns),
                        down ? QStringLiteral("5") : QStringLiteral("4")});
    }
    bool xdotool(const QStringList &args) const
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), args);
        return xdotool.waitForFinished(30000) && xdotool.exitCode() == 0;
    }
    QString name;

private:
    QProcess server_;
    QProcess manager_;
    bool managed_ = false;
};

class RealClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " (packages.txt)";
        root = zelto::testing::tempDir();
        program = root + QStringLiteral("/program");
        automation = root + QStringLiteral("/automation");
        QDir().mkpath(automation);
        QDir().mkpath(program + QStringLiteral("/Tmp"));
        const QDir build(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD));
        for (const QFileInfo &f : build.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (f.suffix() == QLatin1String("sys"))
                QFile::copy(f.filePath(), program + QLatin1Char('/') + f.fileName());
            else
                QFile::link(f.filePath(), program + QLatin1Char('/') + f.fileName());
        }
        config = root + QStringLiteral("/config");
        data = root + QStringLiteral("/data/");
        runtime = root + QStringLiteral("/runtime");
        for (const QString &d : {config, data, runtime})
            QDir().mkpath(d);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Database"), QStringLiteral("Path"), data);
        qputenv("XDG_CONFIG_HOME", previous);

        zelto::db::createFromTemplate(program + QStringLiteral("/data.sys"), data + QStringLiteral("data.mdb"));
        zelto::db::Database db(data + QStringLiteral("data.mdb"));
        MailDatabase::upgrade(db, QStringLiteral("2024-03-05"));
        Accounts::Account account;
        account.Compte = QStringLiteral("Cabinet Martin");
        account.Email = QStringLiteral("dr.martin@cabinet-martin.fr");
        Accounts::Save(db, account);
        const auto add = [&db](const QString &table, const QString &subject, const QString &date, const QString &text,
                               const QString &html) {
            db.exec(QStringLiteral("INSERT INTO ") + table +
                        QStringLiteral(" (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, Size, Box, "
                                       "NotRead, Priority, RecievedDate) VALUES ('Cabinet Martin', 'dr.martin@cabinet-martin.fr', "
                                       "'labo@labo-central.fr', ?, ?, ?, ?, 'H', ?, '§', 0, 3, '2024-03-01 00:00:00')"),
                    {date, subject, text, html, qMax(text.size(), html.size())});
            return db.lastInsertId();
        };
        for (int i = 1; i <= 8; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            add(QStringLiteral("Mails"), QStringLiteral("Courrier numero ") + n,
                QStringLiteral("2024/03/%1 10:00:00").arg(n), QStringLiteral("Texte du courrier ") + n, QString());
        }
        // The newest: an HTML page of 8 MB.
        QString page = QStringLiteral("<html><body><p>") + Large + QStringLiteral("</p>\r\n");
        for (int i = 0; page.size() < 8 * 1024 * 1024; ++i)
            page += QStringLiteral("<p>Ligne %1 : glycémie 1,02 g/l, créatinine 78 µmol/l</p>\r\n").arg(i, 6, 10, QLatin1Char('0'));
        page += QStringLiteral("<p>") + LargeEnd + QStringLiteral("</p></body></html>");
        largeId = add(QStringLiteral("Mails"), QStringLiteral("Bilan complet"), QStringLiteral("2024/03/20 10:00:00"),
                      QStringLiteral("Page"), page);
        trashId = add(QStringLiteral("Trash"), QStringLiteral("Supprimé autrefois"), QStringLiteral("2024/02/01 10:00:00"),
                      QStringLiteral("Texte supprimé"), QString());
        db.exec(QStringLiteral("INSERT INTO Outbox ([To], [From], Subject, Message, [Date], Size) VALUES "
                               "('dr.durand@cabinet-durand.fr', 'dr.martin@cabinet-martin.fr', 'En attente', "
                               "'Corps en attente', '2024-03-01 00:00:00', 16)"));
    }

    QProcessEnvironment environment(const XDisplay &x) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("ZELTO_PROGRAM_DIR"), program);
        env.insert(QStringLiteral("ZELTO_AUTOMATION"), automation);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.name);
        return env;
    }

    QString root, program, automation, config, data, runtime;
    qint64 largeId = 0, trashId = 0;
};

QPoint where(Driver &d, const QJsonObject &request)
{
    QJsonObject r = request;
    r.insert(QStringLiteral("cmd"), QStringLiteral("where"));
    const QJsonObject at = d.value(r).toObject();
    return {at.value(QStringLiteral("x")).toInt(-1), at.value(QStringLiteral("y")).toInt(-1)};
}

// What a view paints as selected: the texts of column `column` of its selected rows.
QStringList selected(Driver &d, const QString &view, int column)
{
    QStringList texts;
    for (const QJsonValue &v : d.value({{"cmd", "selected"}, {"name", view}, {"column", column}}).toArray())
        texts << v.toObject().value(QStringLiteral("text")).toString();
    return texts;
}

// Gives an input (a click, keys) again until `taken` shows that the window took it. On a loaded
// machine an input can come while the window is not where it was found (a box it closed still
// covering the place, the layout not yet settled) and is lost. Given again only after a wait
// far longer than a double click, so two clicks never make one.
bool inputUntil(const std::function<bool()> &give, const std::function<bool()> &taken)
{
    for (int attempt = 0; attempt < 10; ++attempt)
        if (give() && waitFor(taken, 30000))
            return true;
    return false;
}

bool focused(Driver &d, const QString &view)
{
    return d.value({{"cmd", "get"}, {"name", view}, {"prop", "focus"}}).toBool();
}

int rowOf(Driver &d, const QString &subject)
{
    for (int r = 0; r < d.rows(QStringLiteral("lvMessages")); ++r)
        if (d.cell(QStringLiteral("lvMessages"), r, 1) == subject)
            return r;
    return -1;
}

// A click on the row of `subject` in the message list, given again until its press highlights it.
bool clickListRow(const XDisplay &x, Driver &d, const QString &subject)
{
    return inputUntil(
        [&] {
            const int row = rowOf(d, subject);
            return row >= 0 && x.click(where(d, {{"name", "lvMessages"}, {"row", row}, {"column", 1}}));
        },
        [&] { return selected(d, QStringLiteral("lvMessages"), 1).contains(subject); });
}

QString shownText(Driver &d)
{
    return d.text(QStringLiteral("HtmlMailText"), QStringLiteral("plainText"));
}

// Where the reader is in a view (the text view unless named).
struct Place {
    int scroll = -1, scrollMax = -1, cursor = -1, anchor = -1, length = -1;
};

Place placeOf(Driver &d, const char *view = "HtmlMailText")
{
    const QJsonObject p = d.value({{"cmd", "place"}, {"name", view}}).toObject();
    return {p.value(QStringLiteral("scroll")).toInt(-1), p.value(QStringLiteral("scrollMax")).toInt(-1),
            p.value(QStringLiteral("cursor")).toInt(-1), p.value(QStringLiteral("anchor")).toInt(-1),
            p.value(QStringLiteral("length")).toInt(-1)};
}

} // namespace

TEST_F(RealClicks, TheHighlightedRowAndFolderAreTheOnesShownAndActedOn)
{
    XDisplay x;
    ASSERT_TRUE(x.running()) << "Xvfb and openbox";
    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(x));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    // The first activation shows the newest message, the large one, whole.
    ASSERT_TRUE(waitFor([&] { return shownText(client).endsWith(LargeEnd); }, 300000))
        << client.windows().join(QLatin1Char(' ')).toStdString() << client.boxes().join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(client.rows(QStringLiteral("lvMessages")), 9);
    const QString shots = QStringLiteral(ZELTO_SCREENSHOT_DIR);
    QDir().mkpath(shots);

    // ---- A row clicked while the large message is being shown: its press highlights it.
    const auto clickRow = [&](const QString &subject) { return clickListRow(x, client, subject); };
    ASSERT_TRUE(clickRow(QStringLiteral("Courrier numero 03")));
    ASSERT_TRUE(waitFor([&] { return shownText(client) == QStringLiteral("Texte du courrier 03"); }));
    ASSERT_TRUE(client.ok({{"cmd", "hold"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(clickRow(QStringLiteral("Bilan complet")));
    ASSERT_TRUE(waitFor([&] { return client.value({{"cmd", "held"}, {"gate", "pageBuild"}}).toBool(); }))
        << "the large page is being built";
    // The click is taken by the window while the display runs (its press highlights).
    ASSERT_TRUE(clickRow(QStringLiteral("Courrier numero 05")));
    ASSERT_TRUE(client.ok({{"cmd", "release"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(waitFor([&] { return shownText(client) == QStringLiteral("Texte du courrier 05"); }, 300000))
        << shownText(client).size() << " " << shownText(client).right(40).toStdString() << " / "
        << selected(client, QStringLiteral("lvMessages"), 1).join(QLatin1Char(',')).toStdString() << " / "
        << client.boxes().join(QLatin1Char(' ')).toStdString();
    // Once the display is over: a request goes round the window's loop after it.
    ASSERT_EQ(client.rows(QStringLiteral("lvMessages")), 9);
    EXPECT_EQ(selected(client, QStringLiteral("lvMessages"), 1), QStringList{QStringLiteral("Courrier numero 05")});
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/clicks-row.png"));

    // "Supprimer le message" deletes the highlighted message, which is the one shown.
    client.click(QStringLiteral("Command2_4"));
    ASSERT_TRUE(waitFor([&] { return !client.boxes().isEmpty(); }));
    client.answer(QStringLiteral("Yes"));
    ASSERT_TRUE(waitFor([&] { return client.rows(QStringLiteral("lvMessages")) == 8; }));
    EXPECT_EQ(rowOf(client, QStringLiteral("Courrier numero 05")), -1);
    EXPECT_GE(rowOf(client, QStringLiteral("Bilan complet")), 0);

    // ---- A folder clicked while the large message is being shown after another folder.
    const auto clickFolder = [&](const QString &caption) {
        return inputUntil([&] { return x.click(where(client, {{"name", "TV1"}, {"text", caption}})); },
                          [&] { return selected(client, QStringLiteral("TV1"), 0).contains(caption); });
    };
    ASSERT_TRUE(clickFolder(QStringLiteral("Boite d'envoi")));
    ASSERT_TRUE(waitFor([&] { return shownText(client) == QStringLiteral("Corps en attente"); }));
    ASSERT_TRUE(client.ok({{"cmd", "hold"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(clickFolder(QStringLiteral("Boite de réception")));
    ASSERT_TRUE(waitFor([&] { return client.value({{"cmd", "held"}, {"gate", "pageBuild"}}).toBool(); }))
        << "the inbox's newest message, the large one, is being built";
    ASSERT_TRUE(clickFolder(QStringLiteral("Eléments supprimés")));
    ASSERT_TRUE(client.ok({{"cmd", "release"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(waitFor([&] {
        return client.rows(QStringLiteral("lvMessages")) == 2 && shownText(client) == QStringLiteral("Texte du courrier 05");
    }, 300000)) << client.rows(QStringLiteral("lvMessages")) << " " << shownText(client).left(80).toStdString();
    EXPECT_EQ(selected(client, QStringLiteral("TV1"), 0), QStringList{QStringLiteral("Eléments supprimés")});
    EXPECT_EQ(selected(client, QStringLiteral("lvMessages"), 1), QStringList{QStringLiteral("Courrier numero 05")});
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/clicks-folder.png"));
    EXPECT_TRUE(client.boxes().isEmpty()) << client.boxes().join(QLatin1Char(' ')).toStdString();
}

TEST_F(RealClicks, ALargeMessageKeepsTheReadersPlaceReachesItsEndAndCopiesWhole)
{
    XDisplay x;
    ASSERT_TRUE(x.running()) << "Xvfb and openbox";
    Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(x));
    ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
    ASSERT_TRUE(waitFor([&] { return shownText(client).endsWith(LargeEnd); }, 300000));
    const QString whole = shownText(client);
    const auto clickRow = [&](const QString &subject) { return clickListRow(x, client, subject); };
    // Keys pressed again until `taken`: each move here is to an end, which a second press keeps.
    const auto keysUntil = [&](const QStringList &keys, const std::function<bool()> &taken) {
        return inputUntil([&] { return x.keys(keys); }, taken);
    };
    // The large message clicked, and held while its beginning is on show; the focus in `view`.
    const auto showLargeHeld = [&](const QString &view) {
        ASSERT_TRUE(clickRow(QStringLiteral("Courrier numero 03")));
        ASSERT_TRUE(waitFor([&] { return shownText(client) == QStringLiteral("Texte du courrier 03"); }, 300000));
        ASSERT_TRUE(client.ok({{"cmd", "hold"}, {"gate", "pageBuild"}}));
        ASSERT_TRUE(clickRow(QStringLiteral("Bilan complet")));
        ASSERT_TRUE(waitFor([&] { return client.value({{"cmd", "held"}, {"gate", "pageBuild"}}).toBool(); }));
        ASSERT_TRUE(waitFor([&] { return shownText(client).startsWith(QStringLiteral("Résultats complets")); }));
        ASSERT_TRUE(inputUntil([&] { return x.click(where(client, {{"name", view}})); },
                               [&] { return focused(client, view); }));
    };

    // ---- The reader moves in the beginning (pages down, then up with the wheel): the whole
    // comes with the same place.
    ASSERT_NO_FATAL_FAILURE(showLargeHeld(QStringLiteral("HtmlMailText")));
    Place down;
    ASSERT_TRUE(inputUntil([&] { return x.keys({QStringLiteral("Page_Down"), QStringLiteral("Page_Down")}); }, [&] {
        down = placeOf(client);
        return down.cursor > 0 && down.scroll > 0;
    })) << placeOf(client).cursor << " " << placeOf(client).scroll;
    Place before;
    ASSERT_TRUE(inputUntil([&] { return x.wheel(1, false); }, [&] {
        before = placeOf(client);
        return before.scroll < down.scroll;
    })) << "the wheel moved the scroll bar";
    ASSERT_TRUE(client.ok({{"cmd", "release"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(waitFor([&] { return placeOf(client).length == whole.size(); }, 300000));
    const Place after = placeOf(client);
    EXPECT_EQ(after.scroll, before.scroll);
    EXPECT_EQ(after.cursor, before.cursor);
    EXPECT_EQ(after.anchor, before.anchor);
    EXPECT_LT(after.cursor, after.length) << "the place in the beginning is not the whole's end";

    // Ctrl+End on the whole reaches its last words, whether it is laid out yet or not.
    ASSERT_TRUE(keysUntil({QStringLiteral("ctrl+End")}, [&] {
        const Place p = placeOf(client);
        // The view shows the cursor's line: the bottom margin may stay below it.
        return p.cursor == p.length && p.scroll > 0 && p.scroll >= p.scrollMax - 20;
    })) << placeOf(client).cursor << " " << placeOf(client).length << " " << placeOf(client).scroll << " "
                << placeOf(client).scrollMax;
    const QString shots = QStringLiteral(ZELTO_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/large-end.png"));

    // ---- Ctrl+End pressed while only the beginning is shown: the whole's last words once it
    // is in, not the beginning's.
    ASSERT_NO_FATAL_FAILURE(showLargeHeld(QStringLiteral("HtmlMailText")));
    ASSERT_TRUE(x.keys({QStringLiteral("ctrl+End")}));
    ASSERT_TRUE(client.ok({{"cmd", "release"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(waitFor([&] {
        const Place p = placeOf(client);
        return p.length == whole.size() && p.cursor == p.length && p.scroll > 0 && p.scroll >= p.scrollMax - 20;
    }, 300000)) << placeOf(client).cursor << " " << placeOf(client).length << " " << placeOf(client).scroll << " "
                << placeOf(client).scrollMax;

    // ---- Select all and copy while the whole is built: the clipboard takes the whole text.
    ASSERT_NO_FATAL_FAILURE(showLargeHeld(QStringLiteral("HtmlMailText")));
    ASSERT_TRUE(x.keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}));
    // Nothing is copied from the beginning alone.
    EXPECT_FALSE(client.value({{"cmd", "clipboard"}}).toString().startsWith(QStringLiteral("Résultats complets")));
    ASSERT_TRUE(client.ok({{"cmd", "release"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(waitFor([&] { return client.value({{"cmd", "clipboard"}}).toString().endsWith(LargeEnd); }, 300000))
        << client.value({{"cmd", "clipboard"}}).toString().right(60).toStdString();
    EXPECT_TRUE(client.value({{"cmd", "clipboard"}}).toString() == whole);
    EXPECT_TRUE(client.boxes().isEmpty()) << client.boxes().join(QLatin1Char(' ')).toStdString();

    // ---- The web view: the reader's place kept when the whole comes, End reaches the last words.
    ASSERT_TRUE(client.click(QStringLiteral("CheckHTML")));
    ASSERT_TRUE(waitFor([&] { return !client.boxes().isEmpty(); }));
    client.answer(QStringLiteral("Ok"));
    ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("HtmlMail")); }, 300000));
    ASSERT_NO_FATAL_FAILURE(showLargeHeld(QStringLiteral("HtmlMail")));
    Place web;
    ASSERT_TRUE(inputUntil([&] { return x.wheel(3, true); }, [&] {
        web = placeOf(client, "HtmlMail");
        return web.scroll > 0 && web.scroll < web.scrollMax;
    })) << "the wheel moved the scroll bar";
    ASSERT_TRUE(client.ok({{"cmd", "release"}, {"gate", "pageBuild"}}));
    ASSERT_TRUE(waitFor([&] { return placeOf(client, "HtmlMail").length > web.length; }, 300000));
    const Place webAfter = placeOf(client, "HtmlMail");
    EXPECT_EQ(webAfter.scroll, web.scroll);
    EXPECT_EQ(webAfter.cursor, web.cursor);
    ASSERT_TRUE(keysUntil({QStringLiteral("End")}, [&] {
        const Place p = placeOf(client, "HtmlMail");
        return p.scroll > 0 && p.scroll >= p.scrollMax - 20;
    })) << placeOf(client, "HtmlMail").scroll << " " << placeOf(client, "HtmlMail").scrollMax;
    EXPECT_TRUE(client.text(QStringLiteral("HtmlMail"), QStringLiteral("plainText")).endsWith(LargeEnd));
    client.grab(QStringLiteral("frmMain"), shots + QStringLiteral("/large-end-web-view.png"));
    EXPECT_TRUE(client.boxes().isEmpty()) << client.boxes().join(QLatin1Char(' ')).toStdString();
}

// ZeltoMail started and ended again and again: under a window manager by Alt+F4 from the
// moment it starts, which closes the window that has the focus (the splash, or the main
// window while its first activation runs); without one by SIGTERM once its window shows.
// Each end is the program's own, whenever it comes: exit code 0, never a crash.
TEST_F(RealClicks, StartedAndEndedAgainAndAgainItEndsCleanlyEachTime)
{
    for (const bool manager : {true, false}) {
        SCOPED_TRACE(manager ? "openbox, Alt+F4" : "no window manager, SIGTERM");
        XDisplay x(manager);
        ASSERT_TRUE(x.running()) << "Xvfb";
        for (int round = 1; round <= 6; ++round) {
            SCOPED_TRACE(round);
            Program client(automation, program, QStringLiteral("ZeltoMail"), {}, environment(x));
            ASSERT_TRUE(client.connect()) << "ZeltoMail answers";
            if (manager) {
                // Again until it has ended: one may close the splash only, or come before a window.
                ASSERT_TRUE(waitFor([&] {
                    if (client.finished(0))
                        return true;
                    x.keys({QStringLiteral("alt+F4")});
                    return false;
                }));
            } else {
                ASSERT_TRUE(waitFor([&] { return client.visible(QStringLiteral("frmMain")); }));
                const qint64 pid = client.pid();
                ASSERT_GT(pid, 0);
                ::kill(pid_t(pid), SIGTERM);
            }
            ASSERT_TRUE(client.finished(120000));
            EXPECT_EQ(client.exitCode(), 0) << "ended by the program itself";
        }
    }
}
