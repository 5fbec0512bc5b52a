#pragma once
// A plain text as a small HTML page (the page the display writes for a message without an
// HTML body, and stores with an exported result), and that text read back from such a page.
//
// HTML folds runs of blanks, leading blanks and tabs into one blank; a laboratory result's
// fixed columns depend on them. A view given such a page therefore shows the page's text as
// text, blank for blank, rather than its HTML: pages written before, and stored, read the
// same way.
#include <QString>
#include <QStringView>
#include <optional>

namespace zelto {

// The page: "<HTML>", "<HEAD>", the title, "</HEAD>", "<BODY bgcolor=… text=…>" each
// followed by an empty line, then the text with "&", "<", ">", '"' and "ß" escaped and
// every CR LF written "<BR>", an empty line, "</BODY>" and "</HTML>". Empty title and
// colours take "Document sans titre", "white" and "black".
QString TextToHTMLPage(const QString &text, const QString &title = {}, const QString &backColour = {},
                       const QString &textColour = {});

// The text of a page TextToHTMLPage wrote with the default colours (its characters beyond
// Windows-1252 as numeric character references, as the page files hold them); nullopt for
// any other page.
std::optional<QString> TextOfTextPage(QStringView page);

} // namespace zelto
