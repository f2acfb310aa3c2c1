#pragma once

#include "browser/profileflags.h"
#include "storage/vesksettings.h"

#include <QObject>
#include <QSet>

class QWebEngineProfile;
class UrlInterceptor;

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
    bool supportsExtensions() const;

    QWebEngineProfile* webProfile = nullptr;
    UrlInterceptor* interceptor = nullptr;
    // The request filter and every VeskPage read these through a pointer.
    ProfileFlags flags;
    QSet<QString> enabledExtensions;
};
