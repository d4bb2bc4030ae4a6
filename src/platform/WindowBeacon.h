#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Lets another process find a top-level window by its exact caption and ask
// it to come back (restore when minimised, otherwise to the front). The
// window announces its caption; the search connects to the announcement.
// Only processes of the same user can reach it.
class TWindowBeacon : public QObject {
    Q_OBJECT
public:
    explicit TWindowBeacon(QObject* parent = nullptr);
    ~TWindowBeacon() override;

    // Announces the window under `caption`, replacing an earlier caption.
    // Returns false when another live window already holds that caption.
    bool Announce(const QString& caption);
    QString Caption() const { return CurrentCaption; }

signals:
    void activateRequested();

private:
    void OnConnection();
    QLocalServer* Server = nullptr;
    QString CurrentCaption;
};

// Searches for a window announced under exactly `caption`. When one is
// found it is asked to restore or raise itself and true is returned.
bool FindAndActivateWindow(const QString& caption, int timeoutMs = 2000);

// The name a caption is announced under (per user, safe for any caption).
QString BeaconName(const QString& caption);
// The same for the windows of the user with that id.
QString BeaconName(const QString& caption, unsigned userId);
