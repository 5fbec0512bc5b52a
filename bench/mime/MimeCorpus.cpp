/*
 * Generates a fixed set of raw CR LF mail messages from one seed. Draw wraps a 64-bit Mersenne
 * Twister and supplies its own integer, probability and log-uniform draws, so the output does not
 * depend on the standard library's distributions. Builder holds a reference to that one Draw and
 * composes headers, bodies, multipart containers and attachments from the word, name and domain
 * tables. makeCorpus asks Builder for one message per index in order, so every message depends on
 * all the draws before it: changing how many draws any builder method makes, or their order,
 * changes every later message.
 */
#include "mime/MimeCorpus.h"

#include <QByteArrayList>

#include <cmath>
#include <random>

namespace mimebench {
namespace {

// std::mt19937_64 is the same everywhere; the standard distributions are not, so the
// draws below are our own.
class Draw {
public:
    explicit Draw(quint64 seed) : rng_(seed) {}
    quint64 next() { return rng_(); }
    // n must be above zero; the 64-bit draw modulo n gives 0..n-1.
    int below(int n) { return int(next() % quint64(n)); }
    // The top 53 bits over 2^53 give a double in [0, 1), so p = 0 is never true and p = 1 is
    // always true.
    bool chance(double p) { return double(next() >> 11) / double(1ull << 53) < p; }
    // Log-uniform between lo and hi: many small sizes, a few large ones.
    int logSize(int lo, int hi)
    {
        // u never reaches 1, so the result runs from lo to just under hi. For 1024 and 40960, u =
        // 0.5 gives the geometric mean, about 6476.
        const double u = double(next() >> 11) / double(1ull << 53);
        return int(std::exp(std::log(double(lo)) + u * (std::log(double(hi)) - std::log(double(lo)))));
    }
    // The array's length comes from its type, so adding entries to a table widens the choice with
    // no other edit; each pick costs one draw.
    template <class T, size_t N>
    const T &pick(const T (&items)[N]) { return items[below(int(N))]; }

private:
    std::mt19937_64 rng_;
};

// Accented letters are Latin-1 bytes. Literals such as "m\xE9" "decin" are split so that the hex
// escape does not swallow the hex letters that follow it.
const char *const Words[] = {
    "patient", "bilan", "sanguin", "r\xE9sultat", "examen", "consultation", "m\xE9" "decin", "traitement",
    "ordonnance", "analyse", "h\xE9moglobine", "glyc\xE9mie", "cholest\xE9rol", "normal", "contr\xF4le",
    "rendez-vous", "semaine", "prochaine", "cordialement", "confr\xE8re", "courrier", "compte", "rendu",
    "radiographie", "thorax", "pr\xE9sente", "dossier", "suivi", "le", "la", "de", "et", "du", "pour", "avec",
};
const char *const Names[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
                             "Leroy", "Moreau", "Simon", "Laurent", "Lef\xE8vre", "Michel", "Garc\xED" "a"};
const char *const Domains[] = {"cabinet-medical.fr", "labo-analyses.fr", "chu-exemple.fr", "clinique.fr",
                               "wanadoo.fr", "orange.fr", "free.fr"};

class Builder {
public:
    explicit Builder(Draw &d) : d_(d) {}

    // Words are joined by spaces and wrapped with CR LF before a line would pass 72 columns. The
    // loop stops once at least the requested number of bytes is reached, so the result overshoots
    // by up to one word plus the final CR LF; the extra 100 reserved bytes cover that.
    QByteArray text(int bytes)
    {
        QByteArray out;
        out.reserve(bytes + 100);
        int col = 0;
        while (out.size() < bytes) {
            const QByteArray w = d_.pick(Words);
            if (col + w.size() > 72) {
                out += "\r\n";
                col = 0;
            } else if (col > 0) {
                out += ' ';
                ++col;
            }
            out += w;
            col += int(w.size());
        }
        return out + "\r\n";
    }

    // Each draw fills 8 bytes, lowest byte first, and a final partial group uses only the low
    // bytes. For example, 10 bytes take 2 draws.
    QByteArray binary(int bytes)
    {
        QByteArray out(bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes; i += 8) {
            const quint64 v = d_.next();
            for (int k = 0; k < 8 && i + k < bytes; ++k)
                out[i + k] = char(v >> (8 * k));
        }
        return out;
    }

    static QByteArray base64Lines(const QByteArray &data)
    {
        const QByteArray b64 = data.toBase64();
        QByteArray out;
        // One CR LF per 76 characters adds 2/76, which is 1/38, of the length.
        out.reserve(b64.size() + b64.size() / 38 + 2);
        for (qsizetype i = 0; i < b64.size(); i += 76) {
            out += QByteArrayView(b64).sliced(i, std::min<qsizetype>(76, b64.size() - i));
            out += "\r\n";
        }
        return out;
    }

    // CR LF pairs pass through as hard line breaks. Space and printable ASCII other than '=' are
    // copied; every other byte becomes =XX in uppercase, so 0xE9 gives "=E9" and 0x0A gives "=0A".
    // A soft break "=\r\n" comes before any piece that would pass column 75.
    static QByteArray quotedPrintable(const QByteArray &data)
    {
        QByteArray out;
        int col = 0;
        for (qsizetype i = 0; i < data.size(); ++i) {
            const unsigned char c = quint8(data[i]);
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
                out += "\r\n";
                col = 0;
                ++i;
                continue;
            }
            QByteArray piece = (c >= 33 && c <= 126 && c != '=') || c == ' '
                ? QByteArray(1, char(c))
                : QByteArray("=") + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            if (col + piece.size() > 75) {
                out += "=\r\n";
                col = 0;
            }
            out += piece;
            col += int(piece.size());
        }
        return out;
    }

    // Each line starts with a length character for up to 45 bytes, followed by four characters per
    // 3-byte group, with missing bytes padded as zero. ch maps 0 to a backquote and other values
    // to v + 32, so a full line starts with 'M' (45 + 32) and carries 60 characters. The lone
    // backquote line marks zero length before "end".
    static QByteArray uuencode(const QByteArray &data, const QByteArray &name)
    {
        auto ch = [](int v) { return char(v ? v + 32 : '`'); };
        QByteArray out = "begin 644 " + name + "\r\n";
        for (qsizetype i = 0; i < data.size(); i += 45) {
            const qsizetype n = std::min<qsizetype>(45, data.size() - i);
            out += ch(int(n));
            for (qsizetype g = 0; g < n; g += 3) {
                const int a = quint8(data[i + g]), b = g + 1 < n ? quint8(data[i + g + 1]) : 0,
                          c = g + 2 < n ? quint8(data[i + g + 2]) : 0;
                out += ch(a >> 2);
                out += ch((a & 3) << 4 | b >> 4);
                out += ch((b & 15) << 2 | c >> 6);
                out += ch(c & 63);
            }
            out += "\r\n";
        }
        return out + "`\r\nend\r\n";
    }

    // Two draws are made: the hex text, then the style. A value with zero high bits gives fewer
    // than 16 hex digits, so left() and mid() may return less.
    QByteArray boundary()
    {
        const QByteArray hex = QByteArray::number(d_.next(), 16).toUpper();
        switch (d_.below(4)) {
        case 0: return "----=_NextPart_000_" + hex.left(4) + "_" + hex.mid(4, 8);
        case 1: return "b1_" + hex.toLower();
        case 2: return "------------" + hex;
        default: return "=_" + hex.left(10);
        }
    }

    QByteArray person()
    {
        return QByteArray("Dr ") + d_.pick(Names) + " <" + QByteArray(d_.pick(Names)).toLower() + "@"
            + d_.pick(Domains) + ">";
    }

    // Half of the calls use Q encoding, where space becomes '_' and bytes 0x80 and above, '=', '?'
    // and '_' are escaped. Each of these is at least 0x3D, so it always gets two hex digits. The
    // other half use B encoding of the Latin-1 text converted to UTF-8.
    QByteArray encodedWord(const QByteArray &latin1)
    {
        if (d_.chance(0.5)) {
            QByteArray q;
            for (char c : latin1) {
                const unsigned char u = quint8(c);
                if (u == ' ')
                    q += '_';
                else if (u >= 128 || u == '=' || u == '?' || u == '_')
                    q += "=" + QByteArray::number(u, 16).toUpper();
                else
                    q += c;
            }
            return "=?ISO-8859-1?Q?" + q + "?=";
        }
        QByteArray utf8 = QString::fromLatin1(latin1).toUtf8();
        return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    }

    // Three Received lines are written, each folded onto tab-indented continuation lines. The
    // Subject is encoded 40% of the time, folded at its first space 18% of the time (0.6 × 0.3),
    // and plain otherwise. The Date uses day 1–28, year 2010–2024, hour 10–22, and minute and
    // second 10–58, with the weekday drawn separately.
    QByteArray headers(int index)
    {
        QByteArray h;
        for (int i = 0; i < 3; ++i)
            h += "Received: from mx" + QByteArray::number(d_.below(9)) + ".exemple.fr (mx.exemple.fr [192.0.2."
                + QByteArray::number(d_.below(250)) + "])\r\n\tby pop.exemple.fr with ESMTP id "
                + QByteArray::number(d_.next(), 36) + "\r\n\tfor <moi@cabinet.fr>; Mon, 15 Mar 2004 14:05:09 +0100\r\n";
        if (d_.chance(0.3))
            h += "From: " + encodedWord(QByteArray("Dr ") + d_.pick(Names)) + " <exp" + QByteArray::number(index)
                + "@" + d_.pick(Domains) + ">\r\n";
        else
            h += "From: " + person() + "\r\n";
        h += "To: " + person() + "\r\n";
        if (d_.chance(0.05))
            h += "Reply-To: <dr" + QByteArray::number(index) + "@medecin.apicrypt.org>\r\n";
        // The Latin-1 byte 0xB0 gives every subject a non-ASCII character, so the encoded-word
        // path always has something to escape.
        QByteArray subject = QByteArray(d_.pick(Words)) + " " + d_.pick(Words) + " n\xB0" + QByteArray::number(index);
        if (d_.chance(0.4))
            h += "Subject: " + encodedWord(subject) + "\r\n";
        else if (d_.chance(0.3))
            h += "Subject: " + subject.left(subject.indexOf(' ')) + "\r\n\t" + subject.mid(subject.indexOf(' ') + 1)
                + "\r\n";
        else
            h += "Subject: " + subject + "\r\n";
        static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        h += QByteArray("Date: ") + d_.pick(days) + ", " + QByteArray::number(1 + d_.below(28)) + " "
            + d_.pick(months) + " 20" + QByteArray::number(10 + d_.below(15)) + " "
            + QByteArray::number(10 + d_.below(13)) + ":" + QByteArray::number(10 + d_.below(49)) + ":"
            + QByteArray::number(10 + d_.below(49)) + " +0100\r\n";
        h += "Message-ID: <" + QByteArray::number(d_.next(), 36) + "@exemple.fr>\r\n";
        if (d_.chance(0.1))
            h += "X-Priority: " + QByteArray(d_.chance(0.5) ? "1 (Highest)" : "5 (Lowest)") + "\r\n";
        h += "MIME-Version: 1.0\r\n";
        return h;
    }

    QByteArray plainPart(int bytes)
    {
        if (d_.chance(0.5))
            return "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                + quotedPrintable(text(bytes));
        return "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text(bytes);
    }

    QByteArray htmlPart(int bytes)
    {
        // Each CR LF from text() becomes a paragraph break; quotedPrintable then keeps those CR LF
        // pairs as hard breaks.
        const QByteArray html = "<html><body><p>" + text(bytes).replace("\r\n", "</p>\r\n<p>") + "</p></body></html>\r\n";
        return "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            + quotedPrintable(html);
    }

    // The boundary is drawn before the parts are joined. Each part follows a "--boundary" line and
    // ends with CR LF, and a closing delimiter with a trailing "--" ends the container. Only the
    // mixed subtype gets the preamble line.
    QByteArray multipart(const QByteArray &subtype, const QByteArrayList &parts)
    {
        const QByteArray b = boundary();
        QByteArray out = "Content-Type: multipart/" + subtype + ";\r\n\tboundary=\"" + b + "\"\r\n\r\n";
        if (subtype == "mixed")
            out += "This is a multi-part message in MIME format.\r\n\r\n";
        for (const QByteArray &p : parts)
            out += "--" + b + "\r\n" + p + "\r\n";
        return out + "--" + b + "--\r\n";
    }

    // The stem is drawn for every kind before the switch. Kind 1 gives uuencoded binary, kind 2
    // gives quoted-printable text, and any other value gives base64 binary of one of four types,
    // whose name is an encoded word with an accented byte 30% of the time.
    QByteArray attachment(int bytes, int kind)
    {
        static const char *const names[] = {"resultat", "compte rendu", "radio", "ordonnance", "scan", "bilan"};
        const QByteArray stem = QByteArray(d_.pick(names)) + "_" + QByteArray::number(d_.below(1000));
        switch (kind) {
        case 1: // uuencoded
            return "Content-Type: application/octet-stream; name=\"" + stem + ".bin\"\r\n"
                   "Content-Transfer-Encoding: x-uuencode\r\n\r\n" + uuencode(binary(bytes), stem + ".bin");
        case 2: // quoted-printable text
            return "Content-Type: text/plain; charset=iso-8859-1; name=\"" + stem + ".hpr\"\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n"
                   "Content-Disposition: attachment; filename=\"" + stem + ".hpr\"\r\n\r\n"
                + quotedPrintable(text(bytes));
        default: {
            static const char *const types[][2] = {{"application/pdf", "pdf"}, {"image/jpeg", "jpg"},
                                                   {"application/msword", "doc"}, {"image/png", "png"}};
            const auto &t = d_.pick(types);
            const QByteArray name = d_.chance(0.3) ? encodedWord(stem + "\xE9." + t[1]) : stem + "." + t[1];
            return QByteArray("Content-Type: ") + t[0] + ";\r\n\tname=\"" + name + "\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n"
                   "Content-Disposition: attachment;\r\n\tfilename=\"" + name + "\"\r\n\r\n"
                + base64Lines(binary(bytes));
        }
        }
    }

    int attachmentSize()
    {
        // 0.4% of attachments are 200 KB to 4 MB; the rest are 1 KB to 40 KB.
        return d_.chance(0.004) ? d_.logSize(200 * 1024, 4 * 1024 * 1024) : d_.logSize(1024, 40 * 1024);
    }

    QByteArray message(int index)
    {
        QByteArray m = headers(index);
        // shape 0–99 chooses the layout. 25% plain, 8% HTML, 20% alternative, 35% mixed with an
        // alternative and 1–2 base64 attachments, 5% uuencoded, 4% quoted-printable text
        // attachment, and 3% eleven attachments, where i = 2, 5 and 8 are quoted-printable text
        // and the other 8 are base64.
        const int shape = d_.below(100);
        // Plain and HTML parts share this size but draw their own words.
        const int body = d_.logSize(300, 8000);
        if (shape < 25) {
            m += plainPart(body);
        } else if (shape < 33) {
            m += htmlPart(body);
        } else if (shape < 53) {
            m += multipart("alternative", {plainPart(body), htmlPart(body)});
        } else if (shape < 88) {
            QByteArrayList parts{multipart("alternative", {plainPart(body), htmlPart(body)})};
            const int n = 1 + d_.below(2);
            for (int i = 0; i < n; ++i)
                parts += attachment(attachmentSize(), 0);
            m += multipart("mixed", parts);
        } else if (shape < 93) {
            m += multipart("mixed", {plainPart(body), attachment(attachmentSize(), 1)});
        } else if (shape < 97) {
            m += multipart("mixed", {plainPart(body), attachment(d_.logSize(1024, 30000), 2)});
        } else {
            QByteArrayList parts{plainPart(body)};
            for (int i = 0; i < 11; ++i)
                parts += attachment(d_.logSize(1024, 8000), i % 3 == 2 ? 2 : 0);
            m += multipart("mixed", parts);
        }
        return m;
    }

    // The largest message: one attachment of 5 MB.
    QByteArray largest(int index)
    {
        // The base64 of 5,242,880 bytes is 6,990,508 characters; with CR LF every 76 characters,
        // this attachment alone comes to about 7.17 million bytes.
        return headers(index) + multipart("mixed", {plainPart(2000), attachment(5 * 1024 * 1024, 0)});
    }

private:
    Draw &d_;
};

} // namespace

// The largest message is placed at count / 2, which is index 1000 for 2000 messages. With a count
// of zero the corpus is empty and largestIndex stays 0.
Corpus makeCorpus(int count, quint64 seed)
{
    Draw draw(seed);
    Builder b(draw);
    Corpus c;
    c.messages.reserve(count);
    const int largestAt = count / 2;
    for (int i = 0; i < count; ++i) {
        c.messages.push_back(i == largestAt ? b.largest(i) : b.message(i));
        c.totalBytes += c.messages.back().size();
        // messages[largestIndex] is valid because index 0 is pushed before the first comparison.
        // Only a strictly larger message moves the index, so ties keep the earlier one.
        if (c.messages.back().size() > c.messages[c.largestIndex].size())
            c.largestIndex = i;
    }
    return c;
}

} // namespace mimebench
