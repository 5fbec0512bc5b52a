#pragma once
// Qt's own texts (standard buttons, file and colour dialogs) in French, as the rest of the suite,
// with French sizes and dates whatever the user's environment says.
class QString;

namespace zelto::dialogs {

// Makes the locale Qt reads from the environment French for messages, dates and numbers
// (Qt's file dialogs show sizes and dates in that locale). Call before the QApplication is made.
void useFrenchLocale();

// Installs Qt's French catalogue on the running application and makes French the default
// locale; false when the catalogue could not be read (the standard texts then stay in
// English). Call once, after the QApplication is made.
bool installFrenchTranslations();

// Where the catalogue is looked for: Qt's translations folder.
QString qtTranslationsFolder();

} // namespace zelto::dialogs
