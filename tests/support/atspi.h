#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>

class QDBusVirtualObject;

// Reads and presses another process's widgets the way a screen reader does.
// Plays the desktop's accessibility bus launcher (org.a11y.Bus) on the given
// session bus, which then also carries the accessibility traffic: a program
// started afterwards on that session bus with Qt's accessibility switched on
// (QT_LINUX_ACCESSIBILITY_ALWAYS_ON) shows its widgets there. The program
// under test keeps no door of its own open for the test.
class AtSpi
{
public:
    // Roles of the AT-SPI accessibility interface that this test reads.
    static constexpr quint32 kLabel = 29;
    static constexpr quint32 kPushButton = 43;

    struct Node
    {
        QString service;
        QString path;
        quint32 role = 0;
        QString name;
        QString description; // a widget's tool tip
        bool enabled = false;
    };

    explicit AtSpi(const QString& sessionBusAddress);
    ~AtSpi();
    AtSpi(const AtSpi&) = delete;
    AtSpi& operator=(const AtSpi&) = delete;

    // Every object of every application on the bus, depth first.
    QList<Node> everything() const;
    // The first object with the role whose name or description is `text`.
    Node find(quint32 role, const QString& text) const;
    // A button's first action: pressing it.
    bool press(const Node& node) const;

private:
    void walk(const QString& service, const QString& path, int depth, QList<Node>& into) const;

    QString connectionName;
    QDBusVirtualObject* launcher = nullptr;
};
