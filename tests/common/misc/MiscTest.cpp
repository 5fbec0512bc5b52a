/*
 * Runs the text and header-line helpers of Misc through tables of cases: each test builds its
 * inputs, calls one helper and compares the result with the expected one, streaming the case's
 * inputs on failure so the failing row can be found. The line finders are expected to give -1 when
 * nothing is found, UnfoldHeaderLines an empty list on a bad range, and HeaderParameter an empty
 * string on failure. The L helper keeps the tables short by writing line lists as C string
 * literals.
 */
#include "common/misc/Misc.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace Misc;

namespace {

// Turns UTF-8 literals into a QStringList in order; empty braces give an empty list, which the
// failure cases use as their expected result.
QStringList L(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *l : lines)
        out << QString::fromUtf8(l);
    return out;
}

} // namespace

// Start is 1-based: in "abab", start 3 lands on the second 'a' and gives "abxb", start 0 acts like
// 1, and a start past the end changes nothing. Count limits the replacements, and 0 or a negative
// count replaces none. Compare 1 ignores case. Matches do not overlap ("aaa" with "aa" gives
// "ba"), and inserted text is not searched again ("a" to "aa" simply doubles).
TEST(ReplaceText, Cases)
{
    struct Case {
        const char *text, *find, *repl;
        int start, count, compare;
        const char *expected;
    } cases[] = {
        {"abc", "", "x", 1, AllOccurrences, 0, "abc"},
        {"abc", "z", "x", 1, AllOccurrences, 0, "abc"},
        {"aaa", "aa", "b", 1, AllOccurrences, 0, "ba"},
        {"aaa", "a", "aa", 1, AllOccurrences, 0, "aaaaaa"},
        {"abab", "a", "x", 3, AllOccurrences, 0, "abxb"},
        {"abab", "a", "x", 0, AllOccurrences, 0, "xbxb"},
        {"abab", "a", "x", 9, AllOccurrences, 0, "abab"},
        {"a-a-a", "a", "xy", 1, 1, 0, "xy-a-a"},
        {"a-a-a", "a", "", 1, 2, 0, "--a"},
        {"a-a-a", "a", "x", 1, 0, 0, "a-a-a"},
        {"a-a-a", "a", "x", 1, -3, 0, "a-a-a"},
        {"zAbCz", "ABC", "x", 1, AllOccurrences, 1, "zxz"},
        {"zAbCz", "ABC", "x", 1, AllOccurrences, 0, "zAbCz"},
        {"Un CHAT, un chat", "chat", "CHIEN", 1, AllOccurrences, 1, "Un CHIEN, un CHIEN"},
        {"x\r\n\r\ny", "\r\n", "<br>", 1, AllOccurrences, 0, "x<br><br>y"},
        {"é&eacute;é", "&eacute;", "é", 1, AllOccurrences, 0, "ééé"},
        {"abcabc", "abc", "xyz", 1, AllOccurrences, 0, "xyzxyz"},
        {"abcabc", "abc", "xyz", 2, AllOccurrences, 0, "abcxyz"},
    };
    // Each row's inputs are streamed on failure, because several rows differ only in start or
    // count.
    for (const Case &c : cases) {
        EXPECT_EQ(ReplaceText(QString::fromUtf8(c.text), QString::fromUtf8(c.find), QString::fromUtf8(c.repl), c.start,
                              c.count, c.compare),
                  QString::fromUtf8(c.expected))
            << c.text << " / " << c.find << " -> " << c.repl << " start " << c.start << " count " << c.count;
    }
}

TEST(ReplaceText, LongTextWithManyOccurrences)
{
    // A message-sized text with very many occurrences (its speed is measured by bench_misc).
    QString text;
    // Each of the 200000 lines ends in "\r\n", so every check below can be worked out from that
    // count.
    for (int i = 0; i < 200000; ++i)
        text += QStringLiteral("ligne ") + QString::number(i) + QStringLiteral("\r\n");
    // Each "\r\n" gains the four characters of "<br>", so the length grows by exactly 4 * 200000,
    // as checked below.
    const QString longer = ReplaceText(text, QStringLiteral("\r\n"), QStringLiteral("<br>\r\n"));
    // Reverses the growth and leaves one "\n" per line, counted below, with no "\r\n" left.
    const QString shorter = ReplaceText(longer, QStringLiteral("<br>\r\n"), QStringLiteral("\n"));
    const QString same = ReplaceText(shorter, QStringLiteral("ligne"), QStringLiteral("LIGNE"));
    EXPECT_EQ(longer.size(), text.size() + 4 * 200000);
    EXPECT_EQ(shorter.count(QLatin1Char('\n')), 200000);
    EXPECT_EQ(same.count(QStringLiteral("LIGNE")), 200000);
}

// Lines first..last are taken, both ends included. A line starting with a blank is joined to the
// one above. Only its first blank becomes a space: "\t\ty" gives "x \ty". A vertical tab and the
// character in the fourth row also count as blanks. Lines outside the range are dropped from the
// result, as "skip" and "C: after" show. A range past the end, a negative first, or a first after
// last gives an empty list.
TEST(UnfoldHeaderLines, JoinsFoldedLines)
{
    struct Case {
        int first, last;
        QStringList lines, expected;
    } cases[] = {
        {0, 2, L({"Subject: a", "\tb", " c"}), L({"Subject: a b c"})},
        {0, 1, L({"To: x", "\t\ty"}), L({"To: x \ty"})},
        {0, 1, L({"To: x", "\vy"}), L({"To: x y"})},
        {0, 1, L({"To: x", "\xc3\xbfy"}), L({"To: x y"})},
        {1, 3, L({"skip", "A: 1", "B: 2", " 3", "C: after"}), L({"A: 1", "B: 2 3"})},
        {0, 0, L({"One"}), L({"One"})},
        // Failures give an empty list.
        {0, 3, L({"a", "b"}), {}},
        {-1, 0, L({"a"}), {}},
        {1, 0, L({"a", "b"}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnfoldHeaderLines(c.first, c.last, c.lines), c.expected) << c.first << ".." << c.last;
}

TEST(UnfoldHeaderLines, SixteenBitIndexesFail)
{
    // 32800 lines, so the range stays inside the list and only the index value is being tested.
    QStringList lines(32800, QStringLiteral("x"));
    EXPECT_EQ(UnfoldHeaderLines(32760, 32767, lines).size(), 8);
    EXPECT_TRUE(UnfoldHeaderLines(32760, 32768, lines).isEmpty());
}

TEST(LineFinders, Cases)
{
    // Picks the finder each row calls, so one table covers all five and FindLine's two modes.
    enum Fn { LastEmpty, LastContaining, NextEmpty, FindPlain, FindWord };
    struct Case {
        Fn fn;
        int start;
        const char *find;
        QStringList lines;
        int expected;
    } cases[] = {
        {LastEmpty, 0, "", L({"x", "", "y"}), 1},
        {LastEmpty, 0, "", L({"", "x"}), -1}, // index 0 only examined in a one-line list
        {LastEmpty, 0, "", L({""}), 0},
        {LastEmpty, 0, "", L({"", "", "x"}), 1},
        {LastEmpty, 0, "", {}, -1},
        {LastContaining, 0, "--b", L({"--b", "x", "--b--", "y"}), 2},
        {LastContaining, 0, "--b", L({"--b", "x"}), -1},
        {LastContaining, 0, "--b", L({"a--b"}), 0},
        {LastContaining, 0, "B", L({"x", "b"}), -1},
        {NextEmpty, 0, "", L({"a", "b", ""}), -1}, // the last line is not reached from 0
        {NextEmpty, 1, "", L({"a", "b", ""}), 2},
        {NextEmpty, 0, "", L({"a", "", "b", ""}), 1},
        {NextEmpty, 2, "", L({"a", "", "b", ""}), 3},
        {NextEmpty, 0, "", L({""}), 0},
        {NextEmpty, 0, "", L({"a"}), -1},
        {NextEmpty, -1, "", L({"", ""}), -1},
        {NextEmpty, 5, "", L({"", ""}), -1},
        {NextEmpty, 0, "", {}, -1},
        {FindPlain, 0, "x", L({"a", "x"}), -1}, // the last line is never examined
        {FindPlain, 0, "x", L({"a", "-x-", "b"}), 1},
        {FindPlain, 2, "x", L({"x", "a", "x", "x", "b"}), 2},
        {FindPlain, 0, "X", L({"x", "b"}), -1},
        {FindPlain, 1, "x", L({"x", "b"}), -1},
        {FindPlain, -1, "x", L({"x", "b"}), -1},
        {FindWord, 0, "content-type:", L({"MyContent-Type: a", "CONTENT-TYPE: text", "z"}), 1},
        {FindWord, 0, "content-type:", L({"X-Content-Type: a", "z"}), 0}, // a hyphen delimits words
        {FindWord, 0, "send", L({"resend", "re-send", "z"}), 1},
    };
    for (const Case &c : cases) {
        const QString find = QString::fromUtf8(c.find);
        // -2 is a value no finder returns, so a row whose function is not handled in the switch
        // fails visibly.
        int got = -2;
        switch (c.fn) {
        case LastEmpty: got = LastEmptyLine(c.lines); break;
        case LastContaining: got = LastLineContaining(find, c.lines); break;
        case NextEmpty: got = NextEmptyLine(c.start, c.lines); break;
        // The last argument true is the case-sensitive plain search ("X" does not find "x"). False
        // is the whole-word, case-insensitive search shown by the FindWord rows.
        case FindPlain: got = FindLine(c.start, find, c.lines, true); break;
        case FindWord: got = FindLine(c.start, find, c.lines, false); break;
        }
        EXPECT_EQ(got, c.expected) << "fn " << c.fn << " start " << c.start << " " << c.lines.join(u'|').toStdString();
    }
}

// The name matches whatever its case ("BOUNDARY=" for "boundary="). The value runs to the end of
// the line with its quotes and spaces removed, so "my file.pdf" gives "myfile.pdf" and a following
// "; type=x" is kept as ";type=x". An unclosed quote is just dropped. A name with nothing after it
// gives an empty value.
TEST(HeaderParameter, Cases)
{
    struct Case {
        const char *line, *name, *expected;
    } cases[] = {
        {"Content-Type: multipart/mixed; BOUNDARY=\"abc\"", "boundary=", "abc"},
        {"Content-Type: multipart/mixed; boundary=abc; type=x", "boundary=", "abc;type=x"},
        {"Content-Type: multipart/mixed; boundary=", "boundary=", ""},
        {"Content-Type: application/pdf; name=\"my file.pdf\"", "name=", "myfile.pdf"},
        {"Content-Disposition: attachment; filename=\"a.pdf", "filename=", "a.pdf"},
        {"Content-Type: text/plain; Name=R\xc3\xa9sultat.txt\"", "name=", "R\xc3\xa9sultat.txt"},
    };
    for (const Case &c : cases) {
        // The header is put at index 1 with a dummy line before it, so the call also tests that
        // the given index is used rather than the first line.
        const QStringList lines{QStringLiteral("first"), QString::fromUtf8(c.line)};
        EXPECT_EQ(HeaderParameter(1, QString::fromUtf8(c.name), lines), QString::fromUtf8(c.expected)) << c.line;
    }
}

TEST(HeaderParameter, FailuresGiveEmpty)
{
    // Here the value alone runs past 32767 characters and gives an empty string. In nearValue the
    // name sits at position 32700 and the value is short, and it is still read.
    const QString longLine = QStringLiteral("Content-Type: x; name=a") + QString(32767, QLatin1Char('b'));
    const QString nearValue = QString(32700, QLatin1Char(' ')) + QStringLiteral("name=abc");
    EXPECT_EQ(HeaderParameter(0, QStringLiteral("name="), {longLine}), QString());
    EXPECT_EQ(HeaderParameter(0, QStringLiteral("name="), {nearValue}), QStringLiteral("abc"));
    // An index past the end or a negative index gives an empty string rather than an error.
    EXPECT_EQ(HeaderParameter(2, QStringLiteral("name="), {QStringLiteral("name=a")}), QString());
    EXPECT_EQ(HeaderParameter(-1, QStringLiteral("name="), {QStringLiteral("name=a")}), QString());
}

// Gives the 1-based position of the first occurrence that stands as a whole word, with a delimiter
// or the line's start or end on each side; "sendsend send" gives 10. Case is ignored. An empty
// word or an empty line gives 0, which also means not found.
TEST(InStrWord, Cases)
{
    struct Case {
        const char *line, *word;
        int expected;
    } cases[] = {
        {"re-send", "send", 4},
        {"resend send", "send", 8},
        {"SEND", "send", 1},
        {"resend", "send", 0},
        {"sender", "send", 0},
        {"\"send\"", "send", 2},
        {"a\tsend\r\n", "send", 3},
        {"sendsend send", "send", 10},
        {"anything", "", 0},
        {"", "send", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InStrWord(QString::fromUtf8(c.line), QString::fromUtf8(c.word)), c.expected) << c.line;
}

TEST(IsWordDelimiter, OnlyTheSixSingleCharacters)
{
    // Quote, hyphen, tab, LF, CR and space are accepted, but only as strings of exactly one
    // character.
    for (const char *yes : {"\"", "-", "\t", "\n", "\r", " "})
        EXPECT_TRUE(IsWordDelimiter(QString::fromLatin1(yes))) << int(yes[0]);
    // The empty string and two spaces are rejected like any other character, so the test is on the
    // whole string and not just its first character.
    for (const char *no : {"", "a", "_", ".", ";", "  ", "\v"})
        EXPECT_FALSE(IsWordDelimiter(QString::fromLatin1(no))) << no;
}

TEST(MoveLineRange, MovesAndEmptiesTheSlots)
{
    QStringList source = L({"a", "b", "c", "d"});
    QStringList target = L({"old1", "old2", "old3", "old4", "old5"});
    MoveLineRange(source, target, 1, 2);
    // The target's old content is replaced entirely, not appended to or overwritten in place, even
    // though it was longer.
    EXPECT_EQ(target, L({"b", "c"}));
    // The moved slots are left as empty strings, so the source keeps its length and the indexes of
    // lines after the range do not change.
    EXPECT_EQ(source, L({"a", "", "", "d"}));
}

TEST(MoveLineRange, RangeOutsideTheListChangesNothing)
{
    struct Case {
        int first, last;
    } cases[] = {{-1, 1}, {2, 4}, {2, 1}};
    for (const Case &c : cases) {
        QStringList source = L({"a", "b", "c"});
        QStringList target = L({"t"});
        MoveLineRange(source, target, c.first, c.last);
        EXPECT_EQ(source, L({"a", "b", "c"})) << c.first << ".." << c.last;
        EXPECT_EQ(target, L({"t"})) << c.first << ".." << c.last;
    }
}
