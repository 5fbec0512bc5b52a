#pragma once
// The open-file dialog of the tab strip's property page.
#include <QString>

namespace mCommonDialog {

// "Description|*.a;*.b|..." as the dialog layer's filter "Description (*.a *.b);;...".
QString ConvertFilter(const QString &filter);

// The chosen file's full path, or an empty text when the user cancels.  Open dialogs
// take the file as it is named, so the default extension is not used.
QString ShowOpenDialog(const QString &title, const QString &filter, const QString &defaultExtension);

} // namespace mCommonDialog
