/*
 * Builds the Tor route popup: a title, a RouteView chain, a note line and a row of buttons, filled
 * from the last exit check and circuit reading that the owner hands in through setExitInfo and
 * setCircuit. Every state change goes through updateTexts, which picks the Tor or the direct
 * layout and then resizes the frame to its new content with fitToContent. exitBusy and circuitBusy
 * mark checks in flight. refresh sets exitBusy and asks the owner through onRefresh, and only
 * setExitInfo clears it again. popupBelow places the frame under its anchor and starts a new exit
 * check when the last result is older than a minute.
 */
#include "window/onionroutepanel.h"

#include "ui/i18n.h"
#include "ui/motion.h"
#include "ui/theme.h"
#include "window/routeview.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

using TorControl::Circuit;
using TorControl::Failure;
using TorControl::Hop;
using TorControl::Pick;

// Joins the parts of one hop or exit line, such as nickname, address and country.
const QString kSeparator = QStringLiteral("  ·  ");

QString hopText(const Hop& hop)
{
    // A hop without a nickname is shown as '$' followed by the first 8 characters of its
    // fingerprint. Address and country are added only when they are present.
    QStringList parts{hop.nickname.isEmpty() ? QLatin1Char('$') + hop.fingerprint.left(8) : hop.nickname};
    if (!hop.address.isEmpty()) parts << hop.address;
    if (!hop.country.isEmpty()) parts << hop.country;
    return parts.join(kSeparator);
}

QStringList middleTexts(const QList<Hop>& hops)
{
    QStringList texts;
    // Skips the first hop (guard) and the last hop (exit). For 4 hops it yields the texts of hops
    // 1 and 2; for 2 hops it yields nothing.
    for (int i = 1; i + 1 < hops.size(); ++i)
        texts << hopText(hops.at(i));
    return texts;
}

QString unknownText(Failure failure)
{
    // Maps the reason a circuit could not be read to a user text. Any failure without its own case
    // falls through to the generic text.
    switch (failure) {
    case Failure::NoSocket:
        return I18n::tr("route.unknown.nosocket");
    case Failure::NotVerified:
        return I18n::tr("route.unknown.notverified");
    case Failure::Auth:
        return I18n::tr("route.unknown.auth");
    case Failure::NoCircuit:
        return I18n::tr("route.unknown.nocircuit");
    default:
        return I18n::tr("route.unknown.other");
    }
}

QPushButton* panelButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // With no focus policy, clicking a button does not take keyboard focus inside the popup.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Qt::Popup closes the frame when the user clicks elsewhere. The translucent background, together
// with the rounded rectangle painted in paintEvent, gives the frame its rounded corners.
OnionRoutePanel::OnionRoutePanel(bool tor_, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), tor(tor_)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("onionRoute"));
    setFixedWidth(400);
    Theme::setStyle(this, Theme::styleSheet(QStringLiteral(":/styles/onionroutepanel.qss")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // All visible children live in content, so Motion::fadeIn can fade them in as one widget each
    // time the panel pops up.
    content = new QWidget(this);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);

    auto* title = new QLabel(I18n::tr("route.title"), content);
    title->setObjectName(QStringLiteral("routeTitle"));
    column->addWidget(title);
    view = new RouteView(content);
    // The vertical policy is fixed because RouteView sets its own fixed height in relayout, and
    // the column must not stretch it.
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(view);
    note = new QLabel(content);
    note->setObjectName(QStringLiteral("routeNote"));
    note->setWordWrap(true);
    column->addWidget(note);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    refreshBtn = panelButton(I18n::tr("route.refresh"), content);
    checkBtn = panelButton(I18n::tr("route.check"), content);
    offBtn = panelButton(I18n::tr("route.off"), content);
    offBtn->setObjectName(QStringLiteral("dangerBtn"));
    row->addWidget(refreshBtn);
    row->addWidget(checkBtn);
    row->addStretch(1);
    row->addWidget(offBtn);
    column->addLayout(row);
    // Refresh and the check page apply only to a Tor window; the turn-off button is shown in both
    // modes.
    refreshBtn->setVisible(tor);
    checkBtn->setVisible(tor);

    connect(refreshBtn, &QPushButton::clicked, this, [this] { refresh(); });
    connect(checkBtn, &QPushButton::clicked, this, [this] {
        // The popup hides first, and then the owner's callback runs if one is set.
        hide();
        if (onOpenCheckPage) onOpenCheckPage();
    });
    connect(offBtn, &QPushButton::clicked, this, [this] {
        hide();
        if (onTurnOff) onTurnOff();
    });
    updateTexts();
}

void OnionRoutePanel::setExitInfo(const TorExitInfo& info)
{
    // A new exit result always ends the running check and re-enables refresh. The texts update
    // even while the panel is hidden.
    exit = info;
    exitBusy = false;
    refreshBtn->setEnabled(true);
    updateTexts();
}

void OnionRoutePanel::setCircuit(const TorControl::Circuit& value)
{
    circuit = value;
    circuitBusy = false;
    // A hidden panel skips the update here; popupBelow calls updateTexts before showing, so the
    // new circuit still appears.
    if (isVisible()) updateTexts();
}

void OnionRoutePanel::setCircuitBusy()
{
    circuitBusy = true;
    if (isVisible()) updateTexts();
}

void OnionRoutePanel::refresh()
{
    // Ignored for a direct window and while a check runs, so repeated clicks start only one probe.
    // exitBusy stays set until setExitInfo delivers an answer.
    if (!tor || exitBusy) return;
    exitBusy = true;
    refreshBtn->setEnabled(false);
    updateTexts();
    if (onRefresh) onRefresh();
}

void OnionRoutePanel::popupBelow(QWidget* anchor)
{
    updateTexts();
    // Aligns the panel's right edge with the anchor's right edge, 7 pixels below the anchor.
    QPoint pos = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height() + 7));
    if (QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps 8 pixels between the panel and either side of the available screen area; only x is
        // clamped. For an area from 0 to 1919 and a width of 400, x ends up between 8 and 1511.
        pos.setX(qMax(area.left() + 8, qMin(pos.x(), area.right() - width() - 8)));
    }
    move(pos);
    show();
    Motion::fadeIn(content, 180);

    if (!tor) return;
    // A result counts as fresh for up to 60 seconds. A result checked 61 s ago triggers a refresh,
    // and so does a missing result (invalid time).
    const bool fresh = exit.at.isValid() && exit.at.secsTo(QDateTime::currentDateTime()) < 61;
    if (!fresh && !exitBusy) refresh();
}

void OnionRoutePanel::fitToContent()
{
    // The inner layout is activated before the outer one, so the frame's sizeHint reflects the new
    // text heights before the resize. The width stays fixed at 400.
    content->layout()->invalidate();
    content->layout()->activate();
    layout()->invalidate();
    layout()->activate();
    resize(width(), sizeHint().height());
}

void OnionRoutePanel::updateTexts()
{
    if (tor)
        updateTorTexts();
    else
        updateDirectTexts();
    fitToContent();
}

void OnionRoutePanel::updateTorTexts()
{
    // A route needs at least a guard and an exit; a circuit with fewer hops is treated as unknown.
    const bool routeKnown = circuit.known && circuit.hops.size() >= 2;
    QString status;
    // While a reading runs or none has ever finished, the status says "reading"; otherwise it
    // names the failure.
    if (!routeKnown)
        status = circuitBusy || !circuit.at.isValid() ? I18n::tr("route.reading") : unknownText(circuit.failure);

    QString guard = I18n::tr("route.guard.d") + QLatin1Char('\n');
    QString middle = I18n::tr("route.middle.d") + QLatin1Char('\n');
    if (routeKnown) {
        guard += hopText(circuit.hops.first());
        middle += middleTexts(circuit.hops).join(QLatin1Char('\n'));
        // Each extra leg adds its first hop to the guard detail and its middle hops, joined by
        // commas, to the middle detail. Legs with fewer than 2 hops are skipped.
        for (const QList<Hop>& leg : circuit.legs) {
            if (leg.size() < 2) continue;
            guard += QLatin1Char('\n') + I18n::tr("route.leg").arg(hopText(leg.first()));
            const QStringList between = middleTexts(leg);
            if (!between.isEmpty())
                middle += QLatin1Char('\n') + I18n::tr("route.leg").arg(between.join(QStringLiteral(", ")));
        }
    } else {
        guard += status;
        middle += status;
    }

    // checking holds while a probe runs or no result time exists yet. confirmed needs a finished
    // check that got an answer and saw a Tor exit, and in that case exitStatus stays empty.
    const bool checking = exitBusy || !exit.at.isValid();
    const bool confirmed = !checking && exit.answered && exit.isTor;
    QString exitStatus;
    if (checking) {
        exitStatus = I18n::tr("route.exit.checking");
    } else if (exit.answered && !exit.isTor) {
        exitStatus = I18n::tr("route.exit.nottor");
    } else if (!exit.answered) {
        exitStatus = I18n::tr("route.exit.fail");
        if (!exit.error.isEmpty()) exitStatus += QStringLiteral(" (") + exit.error + QLatin1Char(')');
    }

    QString exitDetail;
    bool exitSolid = true;
    if (routeKnown) {
        const Hop& last = circuit.hops.last();
        exitDetail = hopText(last);
        // With a known route and a confirmed check, the check's IP is compared with the last hop's
        // address. Equal values give the match text; otherwise the diff text shows the check's IP.
        if (confirmed)
            exitDetail += QLatin1Char('\n') + (last.address == exit.ip ? I18n::tr("route.exit.checkmatch")
                                                                       : I18n::tr("route.exit.checkdiff").arg(exit.ip));
        else if (!exitStatus.isEmpty())
            exitDetail += QLatin1Char('\n') + exitStatus;
    } else if (confirmed) {
        // Without a circuit, a confirmed check alone fills the exit: IP, nickname and country on
        // one line, with the AS name beneath.
        QStringList parts{exit.ip};
        if (!exit.nickname.isEmpty()) parts << exit.nickname;
        if (!exit.country.isEmpty()) parts << exit.country;
        exitDetail = parts.join(kSeparator);
        if (!exit.asName.isEmpty()) exitDetail += QLatin1Char('\n') + exit.asName;
    } else {
        // With neither a circuit nor a confirmed check, the exit shows only the status and is
        // drawn dashed.
        exitDetail = exitStatus;
        exitSolid = false;
    }

    // Only the exit node is lit. Guard and middle are drawn solid only when the route is known.
    const QList<RouteView::Node> nodes{
        {I18n::tr("route.you"), I18n::tr("route.you.d"), true, false},
        {I18n::tr("route.guard"), guard, routeKnown, false},
        {I18n::tr("route.middle"), middle, routeKnown, false},
        {I18n::tr("route.exit"), exitDetail, exitSolid, true},
        {I18n::tr("route.site"), I18n::tr("route.site.d"), true, false},
    };
    // While an exit check runs or none has a result yet, the view pulses. After that it pulses
    // only during a circuit reading, and flows only when the exit is solid.
    bool flowing = false;
    bool pulsing = true;
    if (!exitBusy && exit.at.isValid()) {
        pulsing = circuitBusy;
        flowing = !circuitBusy && exitSolid;
    }
    view->setRoute(nodes, flowing, pulsing);

    QStringList lines;
    if (routeKnown) {
        if (circuit.pick == Pick::Stream) {
            // The last colon in the stream target splits off the port, so "example.org:443" shows
            // as "example.org". A target without a colon is shown whole.
            const int colon = circuit.target.lastIndexOf(QLatin1Char(':'));
            lines << I18n::tr("route.pick.stream").arg(colon < 0 ? circuit.target : circuit.target.left(colon));
        } else if (circuit.pick == Pick::ExitMatch) {
            lines << I18n::tr("route.pick.exit");
        } else {
            lines << I18n::tr("route.pick.newest");
        }
        // The count covers the main circuit plus each extra leg, so one extra leg shows 2.
        if (!circuit.legs.isEmpty()) lines << I18n::tr("route.conflux").arg(circuit.legs.size() + 1);
        lines << I18n::tr("route.note.ctl").arg(circuit.at.toString(QStringLiteral("HH:mm")));
    } else {
        // The check time is shown only when the exit is solid, which without a route means a
        // confirmed check.
        if (exitSolid) lines << I18n::tr("route.checked").arg(exit.at.toString(QStringLiteral("HH:mm")));
        lines << I18n::tr("route.note");
    }
    note->setText(lines.join(QLatin1Char(' ')));
}

void OnionRoutePanel::updateDirectTexts()
{
    // A direct window gets two unlit nodes, with no flow and no pulse.
    view->setRoute({{I18n::tr("route.you"), I18n::tr("route.direct.d"), true, false},
                    {I18n::tr("route.site"), I18n::tr("route.direct.site"), true, false}},
                   false, false);
    note->setText(I18n::tr("route.direct.note"));
}

void OnionRoutePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::color("#2a2a2a"), 1));
    p.setBrush(Theme::color("#151515"));
    // The half-pixel inset keeps the 1-pixel border inside the widget on whole pixels; the corner
    // radius is 14.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void OnionRoutePanel::hideEvent(QHideEvent* event)
{
    // Records the hide time in milliseconds since the epoch, which lastHiddenAt returns.
    hiddenAt = QDateTime::currentMSecsSinceEpoch();
    QFrame::hideEvent(event);
}
