#pragma once
// One running ZeltoMail per user and program folder. The running instance listens on a
// local socket; a new instance that finds it asks it to bring forward the window whose
// handle the settings store keeps (Windows/Handle) and ends.
#include <QLocalServer>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's name: the program's, the user's and a digest of the program folder.
    static QString ServerName();

    // True when another instance runs; it has then been asked to bring forward the window
    // `storedHandle` names (nothing is asked for "0" or an empty handle).
    bool OtherInstanceRuns(const QString &storedHandle);

    // Starts listening for the requests of later instances. False when it cannot.
    bool Listen();
    bool isListening() const { return server_.isListening(); }

signals:
    // A later instance asks to bring forward the window of this handle.
    void RestoreRequested(const QString &handle);

private:
    QLocalServer server_;
};
