/*
 * Table-driven tests for vbMime::ParseMail and vbMime::DecodeAttachment. Each case builds a raw
 * message with msg() and lists the MailRecord fields it should yield. The same cases are parsed
 * again by a second test after withLineEnds has rewritten their line ends, and that run must give
 * the same record. Further tests check the unfolded Header, the subject-tag flag, the stored bytes
 * of an attachment's part, eight-bit header text, and how a part's file name is chosen.
 */
#include "mailstore/mime/vbMime.h"
#include "mailstore/mime/QtPrinters.h"
#include "platform/textcontrol/TextControl.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// A message from its lines, CR LF after each, as the POP3 session hands it over.
QByteArray msg(std::initializer_list<const char *> lines)
{
    // Every line gets CR LF, the last one too. So a single-part body ends in "\r\n", while the
    // expectations show that a part closed by a delimiter gives its text without the CR LF before
    // that delimiter.
    QByteArray out;
    for (const char *l : lines)
        out += QByteArray(l) + "\r\n";
    return out;
}

// Expected attachment. The file name is compared with Attachments[i].Name, and content is compared
// with what DecodeAttachment returns for the stored part.
struct Attachment {
    QString name;
    QByteArray content; // decoded
};

// Cases are written as positional aggregates in this field order. A case that sets date or to must
// also spell out html, attachments and priority before it. Priority defaults to 3, the value the
// parser gives when no usable X-Priority is present.
struct ParseCase {
    const char *what;
    QByteArray raw;
    QString from = {};
    QString subject = {};
    QString message = {};
    QString html = {};
    QList<Attachment> attachments = {};
    int priority = 3;
    QString date = {};
    QString to = {};
};

// The data holds a zero byte, so the QByteArray is built with an explicit length. Subtracting 1
// from sizeof drops only the array's terminator and keeps the inner zero, which a C-string
// constructor would stop at.
const char pdfData[] = "%PDF-1.4 \x01\x02\xFF\0 binary";
const QByteArray pdfBytes(pdfData, sizeof pdfData - 1);

std::vector<ParseCase> cases()
{
    // Qt's toBase64 puts no line breaks in its output, so the whole attachment is one body line.
    const QByteArray pdf64 = pdfBytes.toBase64();
    std::vector<ParseCase> c;

    // Return-Path is not the sender. From is cut down to the address in brackets. The date keeps
    // its clock time (14:05:09 with +0100 stays 14:05:09) and is rewritten as year/month/day
    // hours:minutes:seconds.
    c.push_back({"single text part",
                 msg({"Return-Path: <a@x.fr>", "From: \"Dr Martin\" <martin@cabinet.fr>", "To: moi@cabinet.fr",
                      "Subject: Compte rendu", "Date: Mon, 15 Mar 2004 14:05:09 +0100", "", "Bonjour,", "Cordialement"}),
                 "martin@cabinet.fr", "Compte rendu", "Bonjour,\r\nCordialement\r\n", "", {}, 3,
                 "2004/03/15 14:05:09", "moi@cabinet.fr"});

    // A Content-Type header on the first line still makes the single part the HTML body rather
    // than the text.
    c.push_back({"single HTML part, Content-Type on the first line",
                 msg({"Content-Type: text/html; charset=iso-8859-1", "From: a@x.fr", "", "<p>Bonjour</p>"}),
                 "a@x.fr", "", "", "<p>Bonjour</p>\r\n"});

    // The trailing "=" is a soft line break, so the two body lines join. Both =E9 and =e9 decode.
    // With no charset each decoded byte becomes one character, so the pair =C3=A9 gives two
    // characters rather than one.
    c.push_back({"single quoted-printable part",
                 msg({"From: a@x.fr", "Content-Transfer-Encoding: quoted-printable", "", "caf=E9 et th=e9, une ligne =",
                      "coup=C3=A9e"}),
                 "a@x.fr", "", "caf\u00e9 et th\u00e9, une ligne coup\u00c3\u00a9e\r\n"});

    // Preamble and epilogue are dropped. Each part's text is returned without the CR LF that
    // precedes the next delimiter.
    c.push_back({"alternative: plain to Message, HTML to HTMLMessage",
                 msg({"From: a@x.fr", "Content-Type: multipart/alternative; boundary=\"alt\"", "", "preamble",
                      "--alt", "Content-Type: text/plain", "", "texte", "--alt", "Content-Type: text/html", "",
                      "<b>texte</b>", "--alt--", "epilogue"}),
                 "a@x.fr", "", "texte", "<b>texte</b>"});

    // The boundary parameter sits on a tab-folded continuation line. The expected name
    // "myfile.pdf" shows that blanks are removed from attachment names, as in the later cases "a
    // b.pdf" and "résultat final.pdf".
    c.push_back({"mixed with nested alternative and a base64 attachment",
                 msg({"From: a@x.fr", "MIME-Version: 1.0", "Content-Type: multipart/mixed;",
                      "\tboundary=\"----=_NextPart_000\"", "", "This is a multi-part message in MIME format.", "",
                      "------=_NextPart_000", "Content-Type: multipart/alternative; boundary=\"----=_NextPart_001\"",
                      "", "------=_NextPart_001", "Content-Type: text/plain; charset=iso-8859-1",
                      "Content-Transfer-Encoding: quoted-printable", "", "R=E9sultats", "------=_NextPart_001",
                      "Content-Type: text/html", "", "<p>R&eacute;sultats</p>", "------=_NextPart_001--", "",
                      "------=_NextPart_000", "Content-Type: application/pdf; name=\"my file.pdf\"",
                      "Content-Transfer-Encoding: base64", "Content-Disposition: attachment", "", pdf64.constData(),
                      "------=_NextPart_000--"}),
                 "a@x.fr", "", "R\u00e9sultats", "<p>R&eacute;sultats</p>", {{"myfile.pdf", pdfBytes}}});

    // Only a part whose transfer encoding says uuencode is decoded that way: the single data line
    // decodes to the three bytes "Cat".
    c.push_back({"uuencoded attachment",
                 msg({"From: a@x.fr", "Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain",
                      "", "voir fichier", "--b", "Content-Type: application/octet-stream; name=cat.txt",
                      "Content-Transfer-Encoding: x-uuencode", "", "begin 644 cat.txt", "#0V%T", "`", "end", "--b--"}),
                 "a@x.fr", "", "voir fichier", "", {{"cat.txt", "Cat"}}});

    // The same uuencoded lines in a plain body are neither decoded nor listed as an attachment.
    c.push_back({"uuencoded block inside a plain text body stays text",
                 msg({"From: a@x.fr", "", "begin 644 cat.txt", "#0V%T", "`", "end"}), "a@x.fr", "",
                 "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n"});

    // The subject's encoded words span a folded line and join with no blank between them; the
    // space comes from the "_" inside the first word. In To, the decoded display name keeps its
    // bracketed address.
    c.push_back({"folded subject and encoded words",
                 msg({"From: =?iso-8859-1?Q?Andr=E9?= Durand", "Subject: =?ISO-8859-1?Q?R=E9sultat_?=",
                      "\t=?utf-8?B?ZMOpZmluaXRpZg==?=", "To: =?utf-8?Q?Z=C3=A9lie?= <z@x.fr>", "", "x"}),
                 u"André Durand"_qs, u"Résultat définitif"_qs, "x\r\n", "", {}, 3, "", u"Zélie <z@x.fr>"_qs});

    // The expected subject shows that double quotes and "#" become "_", while brackets stay. The
    // "(Highest)" comment after the number does not stop priority 1 from being read.
    c.push_back({"subject marks and the priority's comment",
                 msg({"From: a@x.fr", "X-Priority: 1 (Highest)", "Subject: \"Urgent\" #12 [ZeltoCrypt]", "", "x"}),
                 "a@x.fr", "_Urgent_ _12 [ZeltoCrypt]", "x\r\n", "", {}, 1});

    // A blank between the field name and its colon still makes the line a From header.
    c.push_back({"the sender's field with a blank before its colon, on the first line", msg({"From : a@x.fr", "", "x"}),
                 "a@x.fr", "", "x\r\n"});

    c.push_back({"priority 5", msg({"X-Priority: 5", "", "x"}), "", "", "x\r\n", "", {}, 5});
    // Only 1 and 5 are kept as they stand among the values tested here; 2 falls back to the normal
    // 3.
    c.push_back({"priority 2 counts as normal", msg({"X-Priority: 2", "", "x"}), "", "", "x\r\n", "", {}, 3});

    // A Reply-To in that one mail domain replaces the sender only when it comes after From. The
    // three cases show that the later header wins, and that a Reply-To in any other domain changes
    // nothing.
    c.push_back({"Apicrypt Reply-To after From replaces the sender",
                 msg({"From: relay@labo.fr", "Reply-To: <dr.x@medecin.apicrypt.org>", "", "x"}),
                 "dr.x@medecin.apicrypt.org", "", "x\r\n"});
    c.push_back({"From after the Apicrypt Reply-To wins",
                 msg({"Reply-To: dr.x@medecin.apicrypt.org", "From: relay@labo.fr", "", "x"}), "relay@labo.fr", "",
                 "x\r\n"});
    c.push_back({"other Reply-To leaves the sender", msg({"From: a@x.fr", "Reply-To: b@y.fr", "", "x"}), "a@x.fr",
                 "", "x\r\n"});

    // The first part has no header at all and becomes the text body. The three names come from an
    // encoded word in name=, from a percent-encoded filename*= with its blank removed, and from a
    // filename on a folded disposition line.
    c.push_back({"names: UTF-8 word, RFC 2231, filename only",
                 msg({"Content-Type: multipart/mixed; boundary=\"=_b\"", "", "--=_b", "", "corps", "--=_b",
                      "Content-Type: image/png; name=\"=?UTF-8?B?w6ljaG8ucG5n?=\"", "", "png", "--=_b",
                      "Content-Type: application/pdf",
                      "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sultat%20final.pdf", "", "pdf",
                      "--=_b", "Content-Type: application/octet-stream", "Content-Disposition: attachment;",
                      " filename=\"notes.doc\"", "", "doc", "--=_b--"}),
                 "", "", "corps", "", {{u"écho.png"_qs, "png"}, {u"résultatfinal.pdf"_qs, "pdf"}, {"notes.doc", "doc"}}});

    // An unnamed image part is named from its type ("image.gif"). A named octet-stream part stays
    // an attachment even though its name holds the letters "text".
    c.push_back({"an unnamed non-text part is named from its type, context.pdf is no text",
                 msg({"Content-Type: multipart/related; boundary=r", "", "--r", "Content-Type: text/html", "", "<img>",
                      "--r", "Content-Type: image/gif", "Content-ID: <1>", "", "GIF", "--r",
                      "Content-Type: application/octet-stream; name=context.pdf", "", "bin", "--r--"}),
                 "", "", "", "<img>", {{"image.gif", "GIF"}, {"context.pdf", "bin"}}});

    // A text/plain part marked as an attachment is not the body; with no name it gets
    // "piece-jointe.txt". The named HTML part is listed but does not become HTMLMessage while a
    // text body exists.
    c.push_back({"an attached text is no body, and a named page never stands in beside a text",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "Content-Type: text/plain", "", "le corps",
                      "--m", "Content-Type: text/plain", "Content-Disposition: attachment", "", "les notes", "--m",
                      "Content-Type: text/html; name=page.html", "", "<p>page</p>", "--m--"}),
                 "", "", "le corps", "", {{"piece-jointe.txt", "les notes"}, {"page.html", "<p>page</p>"}}});

    // A text body of blanks counts as no body, so the HTML file attachment also fills HTMLMessage
    // while staying listed.
    c.push_back({"a page that came as a file stands in when the message has no body",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "Content-Type: text/plain", "", "  ", "--m",
                      "Content-Type: text/html", "Content-Disposition: attachment; filename=cr.html", "", "<p>cr</p>",
                      "--m--"}),
                 "", "", "  ", "<p>cr</p>", {{"cr.html", "<p>cr</p>"}}});

    // HTML that renders nothing but a non-breaking space is not taken as the page.
    c.push_back({"an alternative page that shows nothing leaves the text",
                 msg({"Content-Type: multipart/alternative; boundary=a", "", "--a", "Content-Type: text/plain", "",
                      "texte", "--a", "Content-Type: text/html", "", "<html><body>&nbsp;</body></html>", "--a--"}),
                 "", "", "texte", ""});

    // Of the two untyped alternatives the later one becomes Message. The empty HTML part and the
    // empty final part do not overwrite the earlier values.
    c.push_back({"the last of two real alternatives wins, an empty one never",
                 msg({"Content-Type: multipart/alternative; boundary=a", "", "--a", "", "premier", "--a", "", "second",
                      "--a", "Content-Type: text/html", "", "<p>page</p>", "--a", "Content-Type: text/html", "", "",
                      "--a", "", "", "--a--"}),
                 "", "", "second", "<p>page</p>"});

    // Names are also taken from a name= parameter on Content-Disposition, a filename= parameter on
    // Content-Type, and a percent-encoded file*= parameter placed after an unrelated one.
    c.push_back({"names some mailers give only in other parameters",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "", "corps", "--m",
                      "Content-Type: application/pdf", "Content-Disposition: inline; name=\"a b.pdf\"", "", "a", "--m",
                      "Content-Type: application/pdf; filename=c.pdf", "", "c", "--m",
                      "Content-Type: application/pdf; x-unix-mode=0644; file*=UTF-8''%C3%A9.pdf", "", "e", "--m--"}),
                 "", "", "corps", "", {{"ab.pdf", "a"}, {"c.pdf", "c"}, {u"é.pdf"_qs, "e"}}});

    // A multipart part with no boundary is read as text. So is a digest entry whose Content-Type
    // is not a usable type. The two texts are joined with CR LF.
    c.push_back({"a container without its boundary, and a digest entry of no type, are kept",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "Content-Type: multipart/mixed", "",
                      "sans limite", "--m", "Content-Type: multipart/digest; boundary=d", "", "--d",
                      "Content-Type: <message>", "", "texte du recueil", "--d--", "--m--"}),
                 "", "", "sans limite\r\ntexte du recueil", ""});

    c.push_back({"a named text attachment does not replace the body",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "Content-Type: text/plain", "",
                      "le corps", "--m", "Content-Type: text/plain; name=notes.txt", "", "les notes", "--m--"}),
                 "", "", "le corps", "", {{"notes.txt", "les notes"}}});

    // A named text part with no other text is both the body and a listed attachment.
    c.push_back({"a named text part alone gives the body too",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "Content-Type: text/plain; name=cr.hpr",
                      "", "resultats", "--m--"}),
                 "", "", "resultats", "", {{"cr.hpr", "resultats"}}});

    // Inline text parts on either side of an attachment are joined with CR LF into one body.
    c.push_back({"inline text parts of a mixed message are all kept",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "", "haut", "--m",
                      "Content-Type: image/png; name=a.png", "", "png", "--m", "Content-Type: text/plain", "", "bas",
                      "--m--"}),
                 "", "", "haut\r\nbas", "", {{"a.png", "png"}}});

    // A message with no multipart is still an attachment when its only part is a named PDF;
    // Message and HTMLMessage stay empty.
    c.push_back({"a single named PDF is an attachment",
                 msg({"From: scan@copieur.fr", "Content-Type: application/pdf; name=scan.pdf",
                      "Content-Transfer-Encoding: base64", "", pdf64.constData()}),
                 "scan@copieur.fr", "", "", "", {{"scan.pdf", pdfBytes}}});

    // The boundary parameter name matches in upper case, and an unquoted value is taken as given.
    c.push_back({"boundary that begins with a letter, unquoted, in upper-case parameter name",
                 msg({"Content-Type: multipart/alternative; BOUNDARY=abc123", "", "--abc123", "", "plain", "--abc123",
                      "Content-Type: text/html", "", "<i>html</i>", "--abc123--"}),
                 "", "", "plain", "<i>html</i>"});

    c.push_back({"quoted boundary holding blanks",
                 msg({"Content-Type: multipart/mixed; boundary=\"a b c\"", "", "--a b c", "", "corps", "--a b c--"}),
                 "", "", "corps"});

    c.push_back({"inner boundary that extends the outer one",
                 msg({"Content-Type: multipart/mixed; boundary=\"b1\"", "", "--b1",
                      "Content-Type: multipart/alternative; boundary=\"b1-inner\"", "", "--b1-inner", "", "plain",
                      "--b1-inner", "Content-Type: text/html", "", "html", "--b1-inner--", "--b1",
                      "Content-Type: text/csv; name=t.csv", "", "1;2", "--b1--"}),
                 "", "", "plain", "html", {{"t.csv", "1;2"}}});

    // Attachments keep message order: f10 and f11 come after f9, not in sorted order, and the
    // count passes ten.
    c.push_back({"eleven attachments",
                 msg({"Content-Type: multipart/mixed; boundary=z", "", "--z", "", "corps", "--z",
                      "Content-Type: a/b; name=f1", "", "1", "--z", "Content-Type: a/b; name=f2", "", "2", "--z",
                      "Content-Type: a/b; name=f3", "", "3", "--z", "Content-Type: a/b; name=f4", "", "4", "--z",
                      "Content-Type: a/b; name=f5", "", "5", "--z", "Content-Type: a/b; name=f6", "", "6", "--z",
                      "Content-Type: a/b; name=f7", "", "7", "--z", "Content-Type: a/b; name=f8", "", "8", "--z",
                      "Content-Type: a/b; name=f9", "", "9", "--z", "Content-Type: a/b; name=f10", "", "10", "--z",
                      "Content-Type: a/b; name=f11", "", "11", "--z--"}),
                 "", "", "corps", "",
                 {{"f1", "1"}, {"f2", "2"}, {"f3", "3"}, {"f4", "4"}, {"f5", "5"}, {"f6", "6"}, {"f7", "7"},
                  {"f8", "8"}, {"f9", "9"}, {"f10", "10"}, {"f11", "11"}}});

    // Delimiter lines: any text may follow the boundary after a blank, while a longer
    // boundary (a nested part's) stays apart, whatever follows the shorter one in it.
    c.push_back({"delimiter lines with text after a blank",
                 msg({"Content-Type: multipart/mixed; boundary=\"=_d\"", "", "preambule", "--=_d  partie 1",
                      "Content-Type: text/plain", "", "corps", "--=_d\tpartie 2",
                      "Content-Type: application/pdf; name=a.pdf", "", "pdf", "--=_d-- fin", "epilogue"}),
                 "", "", "corps", "", {{"a.pdf", "pdf"}}});
    // Text after "--d--" and a blank does not stop the line from closing the part, and the
    // epilogue is dropped.
    c.push_back({"a closing line with text ends the last part",
                 msg({"Content-Type: multipart/mixed; boundary=d", "", "--d", "", "corps", "--d--  fin du message",
                      "epilogue"}),
                 "", "", "corps"});
    // Text after a blank on both the inner and the outer delimiter lines is ignored at each
    // nesting level.
    c.push_back({"nested delimiter lines with text after them",
                 msg({"Content-Type: multipart/mixed; boundary=out", "", "--out  x",
                      "Content-Type: multipart/alternative; boundary=in", "", "--in y", "", "plain", "--in z",
                      "Content-Type: text/html", "", "html", "--in-- w", "--out v",
                      "Content-Type: application/pdf; name=a.pdf", "", "pdf", "--out-- u"}),
                 "", "", "plain", "html", {{"a.pdf", "pdf"}}});
    // The inner boundary "b1--in" starts with the outer closing string "--b1--". The inner part
    // still parses whole, and the outer part is closed by "--b1-- fin".
    c.push_back({"inner boundary that extends the outer one after two dashes",
                 msg({"Content-Type: multipart/mixed; boundary=b1", "", "--b1",
                      "Content-Type: multipart/alternative; boundary=\"b1--in\"", "", "--b1--in", "", "plain",
                      "--b1--in", "Content-Type: text/html", "", "html", "--b1--in--", "--b1",
                      "Content-Type: text/csv; name=t.csv", "", "1;2", "--b1-- fin"}),
                 "", "", "plain", "html", {{"t.csv", "1;2"}}});
    // "--b1--" is the outer closing line and the inner delimiter alike: the inner
    // boundary, still open, takes it, so that the text is shown.
    c.push_back({"inner boundary that is the outer one followed by two dashes",
                 msg({"Content-Type: multipart/mixed; boundary=\"b1\"", "", "--b1",
                      "Content-Type: multipart/alternative; boundary=\"b1--\"", "", "--b1--",
                      "Content-Type: text/plain", "", "plain", "--b1--", "Content-Type: text/html", "", "html",
                      "--b1----", "--b1", "Content-Type: text/csv; name=t.csv", "", "1;2", "--b1--"}),
                 "", "", "plain", "html", {{"t.csv", "1;2"}}});
    // The inner part never sees "--b1----". The final "--b1--" therefore serves as its delimiter,
    // and "plain" is still found.
    c.push_back({"an inner boundary that never closes takes the outer closing line",
                 msg({"Content-Type: multipart/mixed; boundary=\"b1\"", "", "--b1",
                      "Content-Type: multipart/alternative; boundary=\"b1--\"", "", "--b1--", "", "plain",
                      "--b1--"}),
                 "", "", "plain"});

    // An RTF body is read by the RTF reader into the page shown, as the composer's own RTF
    // is; a named one stays an attachment.
    const char rtf[] = "{\\rtf1\\ansi r\\'e9sultat 32 \\'b5g/l.\\par}";
    // The base64 copy is used for the alternative case below. Decoding it gives rtf without the CR
    // LF that msg adds, which is why that case expects RtfPage of the bare text.
    const QByteArray rtf64 = QByteArray(rtf).toBase64();
    // A lone text/rtf part keeps its trailing CR LF, so the expected page is built from the RTF
    // plus "\r\n".
    c.push_back({"an RTF body is the RTF reader's page", msg({"From: a@x.fr", "Content-Type: text/rtf", "", rtf}),
                 "a@x.fr", "", "", zelto::RtfPage(QLatin1String(rtf) + QLatin1String("\r\n"))});
    c.push_back({"an RTF alternative is the page beside the text",
                 msg({"Content-Type: multipart/alternative; boundary=a", "", "--a", "", "texte", "--a",
                      "Content-Type: text/rtf; charset=us-ascii", "Content-Transfer-Encoding: base64", "",
                      rtf64.constData(), "--a--"}),
                 "", "", "texte", zelto::RtfPage(QLatin1String(rtf))});
    c.push_back({"a named RTF part stays an attachment",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "", "le corps", "--m",
                      "Content-Type: text/rtf; name=cr.rtf", "", rtf, "--m--"}),
                 "", "", "le corps", "", {{"cr.rtf", rtf}}});
    // A named RTF part with no other body is listed and also fills HTMLMessage.
    c.push_back({"a named RTF part alone is listed and shows its text",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "Content-Type: text/rtf; name=cr.rtf", "",
                      rtf, "--m--"}),
                 "", "", "", zelto::RtfPage(QLatin1String(rtf)), {{"cr.rtf", rtf}}});
    // The body does not begin as RTF, so it is kept as text and read as UTF-8 per its charset.
    c.push_back({"an RTF part that holds no RTF is its text",
                 msg({"Content-Type: text/rtf; charset=utf-8", "", "r\xc3\xa9sultat {1}"}), "", "",
                 u"résultat {1}\r\n"_qs});

    // An alternative the views cannot show is listed as a file of its kind, its bytes as sent;
    // the text and the page stay the bodies whatever its place.
    const QByteArray ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nDTSTART:20250314T090000Z\r\n"
                           "LOCATION:Salle Pasteur\\, 2e \xc3\xa9tage\r\nSUMMARY:R\xc3\xa9union \xc5\x81ukasz\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // The base64 calendar alternative is listed as "invitation.ics" with its decoded bytes equal
    // to ics. Text and page still come from the other two alternatives.
    c.push_back({"an invitation's calendar after the text and the page",
                 msg({"Content-Type: multipart/mixed; boundary=m", "", "--m", "Content-Type: multipart/alternative; boundary=a", "",
                      "--a", "Content-Type: text/plain; charset=utf-8", "", "R\xc3\xa9union", "--a", "Content-Type: text/html", "",
                      "<p>R&eacute;union</p>", "--a", "Content-Type: text/calendar; charset=\"utf-8\"; method=REQUEST",
                      "Content-Transfer-Encoding: base64", "", ics.toBase64().constData(), "--a--", "--m--"}),
                 "", "", u"Réunion"_qs, "<p>R&eacute;union</p>", {{"invitation.ics", ics}}});
    // An unnamed calendar gets "invitation.ics" and a named one keeps its name. Neither keeps the
    // CR LF before the next delimiter, and the untyped part after them is still the text body.
    c.push_back({"an invitation's calendar before the text, and a named one",
                 msg({"Content-Type: multipart/alternative; boundary=a", "", "--a", "Content-Type: text/calendar; method=REQUEST",
                      "", "BEGIN:VCALENDAR", "END:VCALENDAR", "--a", "Content-Type: text/calendar; name=rdv.ics", "", "BEGIN:VCALENDAR",
                      "--a", "", "texte", "--a--"}),
                 "", "", "texte", "", {{"invitation.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR"}, {"rdv.ics", "BEGIN:VCALENDAR"}}});
    // The unknown HTML variant is listed under the generic text name and is neither Message nor
    // HTMLMessage.
    c.push_back({"a page for another reader is listed and never taken for the text",
                 msg({"Content-Type: multipart/alternative; boundary=a", "", "--a", "Content-Type: text/plain", "", "texte",
                      "--a", "Content-Type: text/x-amp-html", "", "<html amp4email>", "--a", "Content-Type: text/html", "",
                      "<p>page</p>", "--a--"}),
                 "", "", "texte", "<p>page</p>", {{"piece-jointe.txt", "<html amp4email>"}}});

    // Malformed input: whatever can be read is kept.
    c.push_back({"no blank line: the header alone", msg({"From: a@x.fr", "Subject: vide"}), "a@x.fr", "vide"});
    // Brackets, parentheses and blanks inside a quoted local part do not split the address.
    c.push_back({"a quoted local part stays whole", msg({"From: \"$(touch x y\"@b.fr", "", "t"}), "\"$(touch x y\"@b.fr",
                 "", "t\r\n"});
    // The bracketed address inside the quoted display name is ignored; the address in brackets
    // after it is the sender.
    c.push_back({"the address is the one in brackets outside the quoted name",
                 msg({"From: \"$(touch <x@y.fr>\" <a@b.fr>", "", "t"}), "a@b.fr", "", "t\r\n"});
    // With no blank line, the first line that is not a header starts the body.
    c.push_back({"no blank line: header then text", msg({"From: a@x.fr", "Subject: s", "le texte"}), "a@x.fr", "s",
                 "le texte\r\n"});
    // The unclosed last part runs to the end of the message and still decodes fully.
    c.push_back({"boundary that never closes",
                 msg({"Content-Type: multipart/mixed; boundary=q", "", "--q", "", "corps", "--q",
                      "Content-Type: application/pdf; name=a.pdf", "Content-Transfer-Encoding: base64", "",
                      pdf64.constData()}),
                 "", "", "corps", "", {{"a.pdf", pdfBytes}}});
    // 18 base64 characters are four whole groups giving 12 bytes, plus two characters giving one
    // more: 13 bytes.
    c.push_back({"truncated base64 gives the bytes it holds",
                 msg({"Content-Type: multipart/mixed; boundary=q", "", "--q", "", "corps", "--q",
                      "Content-Type: application/pdf; name=a.pdf", "Content-Transfer-Encoding: base64", "",
                      pdf64.left(18).constData()}),
                 "", "", "corps", "", {{"a.pdf", pdfBytes.left(13)}}});
    // Without any delimiter line the multipart body is returned whole as text.
    c.push_back({"multipart whose delimiters never come is read as text",
                 msg({"Content-Type: multipart/mixed; boundary=absent", "", "juste du texte"}), "", "",
                 "juste du texte\r\n"});
    // "--k" in mid-line is not a delimiter, nor is "--kx", where the boundary is followed by a
    // character other than a blank or dashes. Both stay in the body.
    c.push_back({"delimiter-like text inside a part is not a delimiter",
                 msg({"Content-Type: multipart/mixed; boundary=k", "", "--k", "", "avant --k au milieu", "--kx",
                      "--k--"}),
                 "", "", "avant --k au milieu\r\n--kx"});
    // Bytes 0: dropped from the text shown, kept in every file, a text file too.
    c.push_back({"bytes 0 leave the text shown only",
                 msg({"Content-Type: multipart/mixed; boundary=n", "", "--n", "Content-Transfer-Encoding: 8bit", "",
                      "cor@ps", "--n", "Content-Type: text/plain; name=note.txt", "", "no@te", "--n",
                      "Content-Type: application/octet-stream; name=a.bin", "Content-Transfer-Encoding: binary", "",
                      "@a@", "--n--"})
                     .replace('@', '\0'),
                 "", "", "corps", "", {{"note.txt", QByteArray("no\0te", 5)}, {"a.bin", QByteArray("\0a\0", 3)}}});
    return c;
}

} // namespace

TEST(ParseMail, Messages)
{
    // cases() is rebuilt on each call. SCOPED_TRACE tags every failure with the case's
    // description.
    for (const ParseCase &c : cases()) {
        SCOPED_TRACE(c.what);
        MailRecord r;
        vbMime::ParseMail(c.raw, r);
        EXPECT_EQ(r.From, c.from);
        EXPECT_EQ(r.Subject, c.subject);
        EXPECT_EQ(r.Message, c.message);
        EXPECT_EQ(r.HTMLMessage, c.html);
        EXPECT_EQ(r.Priority, c.priority);
        EXPECT_EQ(r.Date, c.date);
        EXPECT_EQ(r.To, c.to);
        // Every parsed record is expected to carry "@" in Box, and Size is the raw length as
        // received.
        EXPECT_EQ(r.Box, "@");
        EXPECT_EQ(r.Size, c.raw.size());
        // ASSERT stops the case before the loop indexes Attachments past its end when the counts
        // differ.
        ASSERT_EQ(r.AttachmentCount(), c.attachments.size());
        for (qsizetype i = 0; i < c.attachments.size(); ++i) {
            EXPECT_EQ(r.Attachments[i].Name, c.attachments[i].name);
            EXPECT_EQ(vbMime::DecodeAttachment(r.Attachments[i].Lines), c.attachments[i].content)
                << r.Attachments[i].Name.toStdString();
        }
    }
}

// Continuation lines are unfolded with a blank. The body and the separating blank line are not in
// Header, and its last line has no trailing CR LF.
TEST(ParseMail, HeaderAndFlags)
{
    MailRecord r;
    vbMime::ParseMail(msg({"Subject: a", "\tb", "X-Mailer: m", "", "x"}), r);
    EXPECT_EQ(r.Header, "Subject: a b\r\nX-Mailer: m");
    // The flag is a global that each ParseMail call resets. The order of these calls matters, and
    // the match on the bracketed tag is case-sensitive.
    EXPECT_FALSE(IsZeltoCryptMessage);
    vbMime::ParseMail(msg({"Subject: Bilan [ZeltoCrypt]", "", "x"}), r);
    EXPECT_TRUE(IsZeltoCryptMessage);
    vbMime::ParseMail(msg({"Subject: Bilan [zeltocrypt]", "", "x"}), r);
    EXPECT_FALSE(IsZeltoCryptMessage);
}

// Lines holds the part's own header lines, the blank line and the still-encoded body, without the
// CR LF before the closing delimiter; DecodeAttachment decodes from this form.
TEST(ParseMail, AttachmentKeepsItsPartAsReceived)
{
    const QByteArray raw = msg({"Content-Type: multipart/mixed; boundary=q", "", "--q", "", "corps", "--q",
                                "Content-Type: application/pdf; name=a.pdf", "Content-Transfer-Encoding: base64", "",
                                "QUJD", "--q--"});
    MailRecord r;
    vbMime::ParseMail(raw, r);
    ASSERT_EQ(r.AttachmentCount(), 1);
    EXPECT_EQ(r.Attachments[0].Lines, "Content-Type: application/pdf; name=a.pdf\r\n"
                                      "Content-Transfer-Encoding: base64\r\n\r\nQUJD");
}

namespace {

// Rewrite modes for withLineEnds. The first CR LF is 0 in the count k; Mixed gives a bare LF at
// even k, and AllThree cycles CR LF, LF, CR.
enum class Ends { BareLf, Mixed, BareCr, BareCrThenCrLf, AllThree };

// The message with its CR LF line ends turned into bare LF (all of them, or every other
// one), into bare CR (all of them, or all but the last, as a POP3 server ends the reply),
// or into CR LF, LF and CR in turn.
QByteArray withLineEnds(const QByteArray &raw, Ends ends)
{
    // Counts the CR LF pairs. Only BareCrThenCrLf uses the total, to leave the last one as CR LF:
    // with three ends, k = 0 and 1 become CR and k = 2 stays CR LF.
    const qsizetype total = raw.count("\r\n");
    QByteArray out;
    qsizetype k = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Any byte that does not start a CR LF pair is copied unchanged, including a lone CR or LF
        // already in the input. The size check keeps raw[i + 1] in range.
        if (raw[i] != '\r' || i + 1 >= raw.size() || raw[i + 1] != '\n') {
            out += raw[i];
            continue;
        }
        // A CR is followed by a CR LF, never by a bare LF, which would make the two one end.
        static const char *const turns[] = {"\r\n", "\n", "\r"};
        switch (ends) {
        case Ends::BareLf: out += '\n'; break;
        case Ends::Mixed: out += k % 2 == 0 ? "\n" : "\r\n"; break;
        case Ends::BareCr: out += '\r'; break;
        case Ends::BareCrThenCrLf: out += k + 1 == total ? "\r\n" : "\r"; break;
        case Ends::AllThree: out += turns[k % 3]; break;
        }
        ++k;
        // Skips the LF of the pair just rewritten.
        ++i;
    }
    return out;
}

} // namespace

// Each case is parsed first as written, with CR LF, and that record is the reference for the five
// rewritten copies.
TEST(ParseMail, BareLineFeedsAndBareCarriageReturnsReadAsCrLf)
{
    const struct {
        Ends ends;
        const char *what;
    } variants[] = {{Ends::BareLf, " (bare LF)"},
                    {Ends::Mixed, " (mixed)"},
                    {Ends::BareCr, " (bare CR)"},
                    {Ends::BareCrThenCrLf, " (bare CR, CR LF at the end)"},
                    {Ends::AllThree, " (CR LF, LF and CR in turn)"}};
    for (const ParseCase &c : cases()) {
        MailRecord expected;
        vbMime::ParseMail(c.raw, expected);
        for (const auto &v : variants) {
            SCOPED_TRACE(std::string(c.what) + v.what);
            const QByteArray raw = withLineEnds(c.raw, v.ends);
            // AllThree and BareCrThenCrLf leave one CR LF in place. This check holds only because
            // every case has at least two line ends.
            ASSERT_NE(raw, c.raw);
            MailRecord r;
            vbMime::ParseMail(raw, r);
            EXPECT_EQ(r.Header, expected.Header);
            EXPECT_EQ(r.From, expected.From);
            EXPECT_EQ(r.To, expected.To);
            EXPECT_EQ(r.Subject, expected.Subject);
            EXPECT_EQ(r.Date, expected.Date);
            EXPECT_EQ(r.Message, expected.Message);
            EXPECT_EQ(r.HTMLMessage, expected.HTMLMessage);
            EXPECT_EQ(r.Priority, expected.Priority);
            // The digest must match the CR LF original, so line ends do not change the message's
            // identity.
            EXPECT_EQ(r.Digest, expected.Digest) << "the same message, whatever its line ends";
            // Size follows the rewritten input, not the reference.
            EXPECT_EQ(r.Size, raw.size());
            ASSERT_EQ(r.AttachmentCount(), expected.AttachmentCount());
            for (qsizetype i = 0; i < r.Attachments.size(); ++i) {
                EXPECT_EQ(r.Attachments[i].Name, expected.Attachments[i].Name);
                EXPECT_EQ(vbMime::DecodeAttachment(r.Attachments[i].Lines),
                          vbMime::DecodeAttachment(expected.Attachments[i].Lines));
                // A part handed over with other line ends decodes the same.
                EXPECT_EQ(vbMime::DecodeAttachment(withLineEnds(expected.Attachments[i].Lines, v.ends)),
                          vbMime::DecodeAttachment(expected.Attachments[i].Lines));
            }
        }
    }
}

// A raw eight-bit header line is read as UTF-8 when it is valid UTF-8 and otherwise as
// Windows-1252; a UTF-8 sequence cut short counts as invalid. To and the attachment name are valid
// UTF-8 in every case, so they decode the same whatever the subject holds.
TEST(ParseMail, RawEightBitHeaderText)
{
    const struct {
        const char *what;
        QByteArray subject;
        QString expected;
    } cases[] = {
        {"UTF-8", "F\xC3\xAAte \xF0\x9F\x8E\x89 N\xC2\xB0 12", QStringLiteral("Fête 🎉 N° 12")},
        {"Windows-1252", "R\xE9sultats N\xB0 12 \x80", QStringLiteral("Résultats N° 12 €")},
        {"ASCII", "Bilan", QStringLiteral("Bilan")},
        {"UTF-8 cut short reads as Windows-1252", "caf\xC3", QStringLiteral("caf\u00C3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MailRecord r;
        vbMime::ParseMail("From: \"Labo\" <labo@bio.fr>\r\nTo: Dr M\xC3\xBCller <m@x.fr>\r\nSubject: " + c.subject +
                              "\r\nContent-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\ncorps\r\n--q\r\n"
                              "Content-Type: application/pdf; name=\"r\xC3\xA9sultat.pdf\"\r\n\r\nx\r\n--q--\r\n",
                          r);
        EXPECT_EQ(r.Subject, c.expected);
        // The unfolded Header must carry the same decoded subject as the Subject field.
        EXPECT_TRUE(r.Header.contains(QStringLiteral("Subject: ") + c.expected));
        EXPECT_EQ(r.To, QStringLiteral("Dr Müller <m@x.fr>")) << "each line read on its own";
        ASSERT_EQ(r.AttachmentCount(), 1);
        EXPECT_EQ(r.Attachments[0].Name, QStringLiteral("résultat.pdf"));
    }
}

// A mailbox file's envelope line at a message's top is skipped, and the header after it read;
// an attachment's Content-Disposition filename wins over its Content-Type name, in either
// order and in the forms of RFC 2231. The values are those Python's email package gives.
TEST(ParseMail, EnvelopeLineAndTheNameOfAnAttachmentReadAsPythonReadsThem)
{
    // Command that reads the same message with Python's email package. It is added to each
    // failure's trace so the expected values can be checked against it.
    const char judge[] = "python3 -c \"import email,email.utils,sys; m=email.message_from_bytes(open(sys.argv[1],'rb')"
                         ".read()); print([email.utils.parseaddr(m['From'])[1], m['Subject'], next((p.get_payload() "
                         "for p in m.walk() if p.get_content_type() == 'text/plain'), None), [p.get_filename() for p "
                         "in m.walk() if p.get_filename()]])\" message.eml";
    // Builds a message with a text body and one attachment whose header lines are given; the
    // attachment's body is "pdf".
    const auto mixed = [](std::initializer_list<const char *> attachmentHeader) {
        QByteArray m = msg({"From: a@x.fr", "Content-Type: multipart/mixed; boundary=b", "", "--b", "", "corps", "--b"});
        m += msg(attachmentHeader);
        return m + msg({"", "pdf", "--b--"});
    };
    const struct {
        const char *what;
        QByteArray raw;
        QString from, subject, message;
        QStringList names;
    } cases[] = {
        {"an envelope line, then a header alone",
         msg({"From a@b.c  Thu Dec  2 10:55:56 2004", "From: Dr Martin <martin@cabinet.fr>", "Subject: Bilan"}),
         "martin@cabinet.fr", "Bilan", "", {}},
        {"an envelope line, a header and a text",
         msg({"From a@b.c  Thu Dec  2 10:55:56 2004", "From: labo@x.fr", "Subject: Resultats", "", "texte"}),
         "labo@x.fr", "Resultats", "texte\r\n", {}},
        {"filename before name",
         mixed({"Content-Disposition: attachment; filename=\"test2.ics\"", "Content-Type: text/calendar; name=\"test.ics\""}),
         "a@x.fr", "", "corps", {"test2.ics"}},
        {"name before filename",
         mixed({"Content-Type: application/pdf; name=\"ancien.pdf\"", "Content-Disposition: attachment; filename=\"nouveau.pdf\""}),
         "a@x.fr", "", "corps", {"nouveau.pdf"}},
        {"filename in the form of RFC 2231",
         mixed({"Content-Type: application/pdf; name=\"ancien.pdf\"",
                "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sultat.pdf"}),
         "a@x.fr", "", "corps", {u"résultat.pdf"_qs}},
        {"filename in sections of RFC 2231",
         mixed({"Content-Type: application/pdf; name=\"ancien.pdf\"", "Content-Disposition: attachment;",
                " filename*0*=UTF-8''comp%C3%A9t; filename*1=\"ence.pdf\""}),
         "a@x.fr", "", "corps", {u"compétence.pdf"_qs}},
        {"name alone",
         mixed({"Content-Type: application/pdf; name=\"seul.pdf\"", "Content-Disposition: attachment"}),
         "a@x.fr", "", "corps", {"seul.pdf"}},
    };
    // The judge trace is added before the case's own, so each failure shows both.
    for (const auto &c : cases) {
        SCOPED_TRACE(judge);
        SCOPED_TRACE(c.what);
        MailRecord r;
        vbMime::ParseMail(c.raw, r);
        EXPECT_EQ(r.From, c.from);
        EXPECT_EQ(r.Subject, c.subject);
        EXPECT_EQ(r.Message, c.message);
        QStringList names;
        // Names are collected in message order, so the check covers their order as well as their
        // number.
        for (const auto &a : std::as_const(r.Attachments))
            names += a.Name;
        EXPECT_EQ(names, c.names);
    }
}
