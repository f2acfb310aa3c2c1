/*
 * Keeps one static record of the variable. recordOriginalChromiumFlags() fills it, and
 * originalChromiumFlags() returns a copy, with recorded still false until then.
 */
#include "browser/originalflags.h"

namespace {

InheritedVariable& inheritedFlags()
{
    static InheritedVariable value;
    return value;
}

} // namespace

void recordOriginalChromiumFlags()
{
    InheritedVariable& original = inheritedFlags();
    original.recorded = true;
    original.present = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    original.value = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

InheritedVariable originalChromiumFlags()
{
    return inheritedFlags();
}
