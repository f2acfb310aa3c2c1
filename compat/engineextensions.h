#pragma once

// The one place that decides whose extension manager the browser uses. Qt
// 6.10 gave the web engine profile an extension manager of its own
// (QWebEngineProfile::extensionManager, QWebEngineExtensionInfo); this Qt has
// none, so browser/extensionmanager.h declares a stand-in with the same
// interface. When this says the engine has one, that header hands out the
// engine's types instead and the stand-in's files can be deleted.

#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0) && __has_include(<QtWebEngineCore/qwebengineextensionmanager.h>)
#define VESK_ENGINE_EXTENSION_MANAGER 1
#else
#define VESK_ENGINE_EXTENSION_MANAGER 0
#endif
