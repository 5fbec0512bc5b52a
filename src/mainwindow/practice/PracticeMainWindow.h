#pragma once
// The practice side of the mail client's main window: its export commands, laboratory
// table buttons, import button, unread-export button, user menu and the double click of
// the attachment preview, connected to the exports. The window's display leaves the
// shown message in its ShownMessage members; the exports take it from there.
#include <QString>

class frmMain;

namespace practice {

// Connects the main window's practice commands (once, after the window is loaded).
void ConnectMainWindow(frmMain &w);

// The commands, for callers that have their own handlers (the ribbon's MsgTool_Click).
void ExportShownMessage(frmMain &w);         // ExportHPRIM_Click
void ShowLaboratoryTable(frmMain &w, int index); // Tableur_Click
void ShowImportWindow(frmMain &w);           // the import of result files
void ExportPreviewText(frmMain &w, const QString &word); // ExportPJ_Click
void ExportUnreadMessages(frmMain &w);       // LancerExport

} // namespace practice
