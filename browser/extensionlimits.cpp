#include "browser/extensionlimits.h"

QStringList extensionLimits(const QString&)
{
    return {};
}
