#pragma once
// Qt's own texts (standard buttons, file and colour dialogs) in French, as the rest of the suite.
class QString;

namespace zelto::dialogs {

// Installs Qt's French catalogue on the running application; false when it could not be read
// (the standard texts then stay in English). Call once, after the QApplication is made.
bool installFrenchTranslations();

// Where the catalogue is looked for: Qt's translations folder.
QString qtTranslationsFolder();

} // namespace zelto::dialogs
