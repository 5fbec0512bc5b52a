#pragma once
// Translates windows from a language-pack text file: per window, its caption and, per
// named control, a caption and a tool tip. The file is Windows-1252 text read item by
// item as sequential text input splits it (an item ends at a comma or a line end, blanks
// around it dropped, an item opening with a double quote runs to the next one).
//
//   [frmMail]                          starts the section of window frmMail
//   Caption="Nouveau Message..."       the window's caption
//   Command2.Caption="Tout envoyer"    a control's caption
//   Command2.ToolTip="Envoyer tout"    the tool tip of the last control
//   [frmMail.End]                      ends the section
//   ; a comment
#include <QList>
#include <QString>

class QWidget;

class clsLanguagePack {
public:
    struct Control {
        QString name, caption, toolTip;
    };
    struct Section {
        QString window, caption;
        QList<Control> controls;
    };

    // Path of the file last loaded.
    QString sCurrentFile;

    // Replaces the sections by the file's. Throws zelto::VbError when the file cannot be
    // read or a caption item comes before the first section.
    void LoadLanguagePack(const QString &sFile);
    // Applies the section named like the window (case counts); never fails.
    void SetLanguageInForm(QWidget *frmForm) const;
    // The names of the files of the folder matching the pattern, "|" between them; "" when
    // none. A missing folder is reported in a box and gives "".
    QString EnumLanguagePacks(const QString &sFolder, const QString &sExtension) const;

    void CarregaPacotedeLinguagem(const QString &sFile) { LoadLanguagePack(sFile); }
    void SetaLinguagemnoForm(QWidget *frmForm) const { SetLanguageInForm(frmForm); }
    QString EnumeraPacotesdeLinguagem(const QString &sFolder, const QString &sExtension) const
    {
        return EnumLanguagePacks(sFolder, sExtension);
    }

    const QList<Section> &sections() const { return sections_; }

    // The items of a file's text, as sequential input reads them.
    static QStringList ReadItems(const QString &text);

private:
    QList<Section> sections_;
};
