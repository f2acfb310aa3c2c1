#pragma once

#include "browser/jsstring.h"

#include <QJsonArray>
#include <QString>

// Tells a built-in page the interface language.
QString qrcLangJs();

// Tells a built-in page whether its window is active (not inactive, not
// minimised), so it runs endless motion only while someone can see it.
QString qrcPresenceJs(bool active);

// Tells the filter's information page what the filter has on, with the counts
// of the lists once they have been read.
QString qrcFilterStateJs(bool listsOn);

// Fills the new-tab page's pins with rows of {"u": link, "t": text}.
QString pinsScript(const QJsonArray& rows);
