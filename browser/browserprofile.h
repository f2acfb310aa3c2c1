#pragma once

#include "storage/vesksettings.h"

#include <QObject>

class QWebEngineProfile;

// The web profile of a window: in memory unless the user keeps logins or uses
// extensions, never on disk in an anonymous window.
class BrowserProfile : public QObject
{
    Q_OBJECT
public:
    BrowserProfile(bool ephemeral, bool disk, QObject* parent = nullptr);

    static bool wantsDisk(const VeskSettings& settings);
    static QString storagePath();

    void apply(const VeskSettings& settings);
    void wipeOnExit(const VeskSettings& settings);

    QWebEngineProfile* webProfile = nullptr;
    bool ephemeral = false;
    bool disk = false;
};
