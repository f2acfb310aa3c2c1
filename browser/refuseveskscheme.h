#pragma once

#include <QWebEngineUrlSchemeHandler>

// Installed for the vesk: scheme so that nothing is ever loaded from it: the
// scheme only names window actions, which VeskPage takes from navigations.
class RefuseVeskScheme : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    ~RefuseVeskScheme() override;

    void requestStarted(QWebEngineUrlRequestJob* job) override;
};
