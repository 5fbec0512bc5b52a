#pragma once
// What the mail reader asks of the program that owns it: the tray icon and the next
// account of an all-accounts receive.  The main window provides it.
class MimeHost {
public:
    virtual ~MimeHost() = default;
    // The reader's connection has closed: go on with the next account, if any.
    virtual void EnvoieTOUT() = 0;
    virtual void RemoveTrayIcon() = 0;
    // Picture 0 is the new-mail picture, 1 the normal one.
    virtual void UpdateTrayIcon(int picture) = 0;
};
