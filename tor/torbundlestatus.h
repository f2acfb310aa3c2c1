#pragma once

#include "tor/torintegrity.h"

#include <QObject>
#include <QString>

class QProcess;
class QTimer;

// The Tor folder's integrity and the version its tor reports, as the settings
// page shows them. Hashing the folder and asking tor take long, and the page
// is rebuilt on every lock, theme and language change: both are done once per
// process, in the background, and again only when a file of the folder
// changes (name, size, modification time or inode). One object per process.
class TorBundleStatus : public QObject
{
    Q_OBJECT
public:
    struct Snapshot
    {
        bool checked = false; // false while the folder's check is pending
        TorIntegrity::Result result;
        bool versionKnown = false; // false while tor is being asked
        QString versionText;       // the folder, tor's first line and the baked bundle line
    };

    static TorBundleStatus& instance();

    // What is known of the folder as it is now; starts whatever is missing.
    Snapshot snapshot();

    // A cheap description of the folder's files as they stand on disk.
    static QString fingerprint();

    // How long tor may take to answer --version.
    static constexpr int kVersionWaitMs = 3000;

Q_SIGNALS:
    // A check or the version question has finished.
    void changed();

private:
    explicit TorBundleStatus(QObject* parent);
    void startCheck(const QString& print);
    void askVersion();
    void versionAnswered(const QString& firstLine);

    Snapshot known;
    QString knownPrint; // fingerprint the snapshot belongs to
    QString runningPrint;
    bool checking = false;
    QProcess* versionQuery = nullptr;
    QTimer* versionTimeout = nullptr;
};
