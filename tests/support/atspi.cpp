/*
 * Acts as the desktop's accessibility bus launcher on a given session bus and reads the accessible
 * object trees that other programs publish there. The constructor opens a privately named
 * connection, answers GetAddress with that same bus address, and claims the launcher's service
 * name. everything() walks each application's tree from its root through blocking D-Bus calls,
 * find() filters that list, and press() invokes an object's first action. Every call goes through
 * the named connection, so the AtSpi object must outlive them.
 */
#include "atspi.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QUuid>

namespace {

// Interface used both for the method calls and for the property lookups in walk.
const char kAccessible[] = "org.a11y.atspi.Accessible";
// Each application's walk starts from this object path.
const char kRoot[] = "/org/a11y/atspi/accessible/root";
// The "enabled" bit of an AT-SPI state set.
constexpr quint32 kStateEnabled = 1u << 8;
// Each blocking call waits at most three seconds, so an application that stops answering only
// slows the walk.
constexpr int kTimeoutMs = 3000;

// The launcher's one method a Qt program calls: where the accessibility bus is.
class BusLauncher : public QDBusVirtualObject
{
public:
    // The address handed out is the session bus's own, which is why the accessibility traffic
    // shares that bus.
    explicit BusLauncher(const QString& address) : address(address) {}
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.a11y.Bus\"><method name=\"GetAddress\">"
                              "<arg direction=\"out\" type=\"s\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves any other member unhandled by this object.
        if (message.member() != QLatin1String("GetAddress")) return false;
        connection.send(message.createReply(address));
        return true;
    }

private:
    QString address;
};

} // namespace

// A UUID name keeps this connection apart from the default session connection and from any other
// AtSpi instance, so the destructor disconnects only this one.
AtSpi::AtSpi(const QString& sessionBusAddress) : connectionName(QUuid::createUuid().toString())
{
    QDBusConnection bus = QDBusConnection::connectToBus(sessionBusAddress, connectionName);
    launcher = new BusLauncher(sessionBusAddress);
    // The connection does not take ownership of the virtual object; this class deletes it in the
    // destructor.
    bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), launcher);
    bus.registerService(QStringLiteral("org.a11y.Bus"));
}

AtSpi::~AtSpi()
{
    // Disconnecting first means the connection can no longer dispatch to the launcher once it is
    // deleted.
    QDBusConnection::disconnectFromBus(connectionName);
    delete launcher;
}

QList<AtSpi::Node> AtSpi::everything() const
{
    QList<Node> nodes;
    // Looks up the existing named connection rather than opening a new one.
    const QDBusConnection bus(connectionName);
    // Returns an empty list once the connection is gone.
    if (!bus.isConnected() || !bus.interface()) return nodes;
    for (const QString& service : bus.interface()->registeredServiceNames().value()) {
        // Only unique names, the ones starting with ':', are walked, so an application that also
        // owns well-known names is visited once. This connection's own name is skipped.
        if (service.startsWith(QLatin1Char(':')) && service != bus.baseService())
            walk(service, QLatin1String(kRoot), 0, nodes);
    }
    return nodes;
}

AtSpi::Node AtSpi::find(quint32 role, const QString& text) const
{
    // Matches are taken in the depth-first order of everything(), and the whole tree is read again
    // on each call.
    for (const Node& node : everything())
        if (node.role == role && (node.name == text || node.description == text)) return node;
    // A default Node has an empty path, which press refuses.
    return Node();
}

bool AtSpi::press(const Node& node) const
{
    if (node.path.isEmpty()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                                                       QStringLiteral("DoAction"));
    // Action index 0, the first action.
    call << 0;
    const QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, kTimeoutMs);
    // True only for a proper reply whose first argument is true; an error or a timeout gives
    // false.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

void AtSpi::walk(const QString& service, const QString& path, int depth, QList<Node>& into) const
{
    // Recursion stops at 64 levels, so a cyclic or endlessly deep tree still ends.
    if (depth > 64) return;
    const QDBusConnection bus(connectionName);
    const auto ask = [&](const QString& object, const char* interface, const char* method,
                         const QVariantList& args = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, object, QLatin1String(interface), QLatin1String(method));
        call.setArguments(args);
        const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
        // On an error or a timeout this yields an invalid QVariant, which the later conversions
        // turn into 0, an empty string or false.
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
    };
    // Properties.Get wraps the value in a variant, so it is unwrapped before toString. A failed
    // call gives an empty string.
    const auto text = [&](const QString& object, const char* property) {
        return ask(object, "org.freedesktop.DBus.Properties", "Get",
                   {QLatin1String(kAccessible), QLatin1String(property)})
            .value<QDBusVariant>()
            .variant()
            .toString();
    };

    const QVariant reply = ask(path, kAccessible, "GetChildren");
    // Anything other than a marshalled array, a failed call included, ends this branch with no
    // nodes.
    if (reply.userType() != qMetaTypeId<QDBusArgument>()) return;
    const QDBusArgument children = reply.value<QDBusArgument>();
    // Every (service, path) pair is read out of the reply before any further calls are made.
    QList<QPair<QString, QString>> refs;
    children.beginArray();
    while (!children.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        children.beginStructure();
        children >> childService >> childPath;
        children.endStructure();
        refs << qMakePair(childService, childPath.path());
    }
    children.endArray();

    for (const auto& ref : std::as_const(refs)) {
        if (ref.first != service) continue; // another application's object
        Node node;
        node.service = service;
        node.path = ref.second;
        node.role = ask(node.path, kAccessible, "GetRole").toUInt();
        node.name = text(node.path, "Name");
        node.description = text(node.path, "Description");
        const QVariant states = ask(node.path, kAccessible, "GetState");
        QList<quint32> words;
        if (states.userType() == qMetaTypeId<QDBusArgument>()) states.value<QDBusArgument>() >> words;
        // The enabled bit lies in the first 32-bit word of the state set; an empty set counts as
        // disabled.
        node.enabled = !words.isEmpty() && (words.first() & kStateEnabled);
        // Each node is added before its children, giving depth-first pre-order.
        into << node;
        walk(service, node.path, depth + 1, into);
    }
}
