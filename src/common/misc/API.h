#pragma once
// Window placement, special folders and SQL text quoting.
#include <QString>

class QWidget;

namespace API {

// Keeps the window above all others (or puts it back among them), at its own place and
// size; the window is shown without being activated.
void SetTopMost(QWidget *window);
void SetNotTopMost(QWidget *window);

// Shell folder numbers the suite asks for.
constexpr int DocumentsFolder = 5; // the user's documents

// The folder's path with a trailing "/", or "" for a folder this system does not know.
QString SpecialFolderPath(int owner, int folder);

// The text ready to stand between single quotes in SQL: "''" first becomes "'", then
// every "'" becomes "''", so a text already doubled is not doubled twice.
// Only for fixed texts: values from outside are bound, never quoted into SQL.
QString SqlQuote(const QString &text);

} // namespace API
