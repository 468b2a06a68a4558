/*
 * Talks to a Python helper process that looks at a window over AT-SPI, and turns its answers into
 * AccessibleNode values. Every question goes through ask(), which writes one line of JSON and
 * takes the next line of output as the answer, so questions must be strictly one after another.
 * The waiting methods repeat such questions until a condition holds or the time is up, and the
 * focus methods combine them with key presses sent through the host. The constructor must have
 * found the helper ready before anything is asked.
 */
#include "support/accessibleclient.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

// One question over the bus walks a whole window; a loaded machine answers within this.
constexpr int answerLimitMs = 60'000;
const QString python = u"/usr/bin/python3"_s;

// Absent keys become empty strings, empty lists or 0. The rectangle is taken only when it has
// exactly four numbers, and text is set only when the key is there, so an empty text stays
// distinct from no text.
AccessibleNode nodeFrom(const QJsonObject &object)
{
    AccessibleNode node;
    node.role = object.value(u"role"_s).toString();
    node.name = object.value(u"name"_s).toString();
    node.description = object.value(u"description"_s).toString();
    for (const QJsonValue &state : object.value(u"states"_s).toArray())
        node.states << state.toString();
    for (const QJsonValue &action : object.value(u"actions"_s).toArray())
        node.actions << action.toString();
    const QJsonArray rect = object.value(u"rect"_s).toArray();
    if (rect.size() == 4)
        node.rect = QRect(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
    if (object.contains(u"text"_s))
        node.text = object.value(u"text"_s).toString();
    node.depth = object.value(u"depth"_s).toInt();
    return node;
}

} // namespace

// For a button named Save with the states focused and enabled at 10,20, sized 80 by 30 and without
// text, this gives: button "Save" [focused enabled] at 10,20 80x30.
QString AccessibleNode::toString() const
{
    return u"%1 \"%2\" [%3] at %4,%5 %6x%7%8"_s.arg(role, name, states.join(u' '))
        .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
        .arg(text ? u" text \""_s + *text + u'"' : QString());
}

AccessibleClient::AccessibleClient(DesktopHost &host, const QString &tool)
    : m_host(host)
{
    // Returns before any process is started, leaving only the skip reason for the caller to
    // report.
    if (!QFileInfo::exists(python)) {
        m_skipReason = python + u" is not installed (scripts/setup installs it)"_s;
        return;
    }
    m_process = host.startProgram(python, {tool});
    // Output is gathered in m_output because it may arrive in pieces or several lines at once.
    // With m_context as context object, the connection ends when this client is destroyed.
    QObject::connect(m_process, &QProcess::readyReadStandardOutput, &m_context,
                     [this] { m_output += m_process->readAllStandardOutput(); });
    const auto greeting = ask({});
    m_ready = greeting && greeting->value(u"ready"_s).toBool();
    if (!m_ready)
        m_skipReason = u"the AT-SPI client did not start (pyatspi is missing? scripts/setup installs it)"_s;
}

// Gives std::nullopt if no complete line comes in time or the process ends without one. A line
// that is not a JSON object gives an empty object.
std::optional<QJsonObject> AccessibleClient::ask(const QJsonObject &request)
{
    // The empty request is the greeting the tool prints by itself.
    if (!request.isEmpty())
        m_process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // Also stops when the process has ended, so that a dead helper does not cost the full minute.
    const bool answered = QTest::qWaitFor(
        [&] { return m_output.contains('\n') || m_process->state() == QProcess::NotRunning; }, answerLimitMs);
    if (!answered || !m_output.contains('\n'))
        return std::nullopt;
    const qsizetype end = m_output.indexOf('\n');
    const QByteArray line = m_output.left(end);
    // Removes the line with its newline and keeps the rest for the next call: with the first
    // newline at 7, eight bytes go.
    m_output.remove(0, end + 1);
    return QJsonDocument::fromJson(line).object();
}

std::vector<AccessibleNode> AccessibleClient::nodes(const std::optional<QJsonObject> &answer, const QString &key) const
{
    std::vector<AccessibleNode> found;
    if (answer)
        for (const QJsonValue &value : answer->value(key).toArray())
            found.push_back(nodeFrom(value.toObject()));
    return found;
}

// An empty role or name is left out of the request, so it is not sent as a condition.
std::vector<AccessibleNode> AccessibleClient::find(const QString &role, const QString &name)
{
    QJsonObject request{{u"op"_s, u"find"_s}};
    if (!role.isEmpty())
        request.insert(u"role"_s, role);
    if (!name.isEmpty())
        request.insert(u"name"_s, name);
    return nodes(ask(request), u"found"_s);
}

// Only the role is sent to the helper; the prefix is compared here, on the nodes that come back.
std::vector<AccessibleNode> AccessibleClient::findStartingWith(const QString &role, const QString &prefix)
{
    std::vector<AccessibleNode> found = find(role, QString());
    std::erase_if(found, [&](const AccessibleNode &node) { return !node.name.startsWith(prefix); });
    return found;
}

std::optional<AccessibleNode> AccessibleClient::await(const QString &role, const QString &name, int timeoutMs)
{
    std::vector<AccessibleNode> found;
    // The condition stores its result in found, so the node returned comes from the very search
    // that succeeded. The timeout is checked between searches, and a single one may last up to
    // answerLimitMs.
    if (QTest::qWaitFor([&] { return !(found = find(role, name)).empty(); }, timeoutMs))
        return found.front();
    qWarning("no %s \"%s\" shows; the window shows:\n%s", qPrintable(role), qPrintable(name), qPrintable(treeText()));
    return std::nullopt;
}

bool AccessibleClient::awaitGone(const QString &role, const QString &name, int timeoutMs)
{
    if (QTest::qWaitFor([&] { return find(role, name).empty(); }, timeoutMs))
        return true;
    qWarning("%s \"%s\" still shows", qPrintable(role), qPrintable(name));
    return false;
}

bool AccessibleClient::act(const QString &role, const QString &name, const QString &action, int index, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The index counts from 0, so index 1 needs at least two matches before the action is sent.
    if (!QTest::qWaitFor([&] { return qsizetype(find(role, name).size()) > index; }, timeoutMs)) {
        qWarning("no %s \"%s\" to %s; the window shows:\n%s", qPrintable(role), qPrintable(name),
                 qPrintable(action), qPrintable(treeText()));
        return false;
    }
    QJsonObject request{{u"op"_s, u"act"_s}, {u"action"_s, action}, {u"index"_s, index}};
    if (!role.isEmpty())
        request.insert(u"role"_s, role);
    if (!name.isEmpty())
        request.insert(u"name"_s, name);
    const auto answer = ask(request);
    if (answer && answer->value(u"done"_s).toBool())
        return true;
    qWarning("%s on %s \"%s\" was refused: %s", qPrintable(action), qPrintable(role), qPrintable(name),
             answer ? QJsonDocument(*answer).toJson(QJsonDocument::Compact).constData() : "no answer");
    return false;
}

std::vector<AccessibleNode> AccessibleClient::focused()
{
    return nodes(ask({{u"op"_s, u"focused"_s}}), u"found"_s);
}

// Takes the last of the reported nodes as the focus, as awaitFocus() does.
std::optional<AccessibleNode> AccessibleClient::focus()
{
    auto all = focused();
    if (all.empty())
        return std::nullopt;
    return all.back();
}

bool AccessibleClient::awaitFocus(const QString &role, const QString &name, QString *lastFocus, int timeoutMs)
{
    QString last;
    const bool seen = QTest::qWaitFor([&] {
        const auto now = focused();
        // Cleared in each round, so lastFocus receives what the final round saw, whether or not
        // the wait succeeded.
        last.clear();
        for (const AccessibleNode &node : now)
            last += node.toString() + u"; "_s;
        return !now.empty() && now.back().role == role && (name.isEmpty() || now.back().name == name);
    }, timeoutMs);
    if (lastFocus)
        *lastFocus = last;
    return seen;
}

std::optional<AccessibleNode> AccessibleClient::moveFocus(const QString &key)
{
    // Must be read before the key is sent, or there would be nothing to compare with.
    const auto before = focus();
    if (!m_host.key(key))
        return std::nullopt;
    std::optional<AccessibleNode> now;
    const bool moved = QTest::qWaitFor([&] {
        now = focus();
        // A move means another role, name or rectangle; a change of states or text alone does not
        // count. If nothing had the focus before, any focus will do.
        return now && (!before || now->role != before->role || now->name != before->name || now->rect != before->rect);
    }, desktopLimitMs);
    return moved ? now : std::nullopt;
}

// Sends no key if the wanted node already has the focus, and otherwise at most steps keys. An
// empty name accepts any node of the role.
bool AccessibleClient::keyTo(const QString &key, const QString &role, const QString &name, int steps)
{
    if (const auto now = focus(); now && now->role == role && (name.isEmpty() || now->name == name))
        return true;
    for (int step = 0; step < steps; ++step) {
        const auto now = moveFocus(key);
        // The key could not be sent or the focus stayed put, so further presses are not tried.
        if (!now)
            return false;
        if (now->role == role && (name.isEmpty() || now->name == name))
            return true;
    }
    qWarning("%s never reached %s \"%s\"", qPrintable(key), qPrintable(role), qPrintable(name));
    return false;
}

std::vector<AccessibleNode> AccessibleClient::tree(bool everything)
{
    return nodes(ask({{u"op"_s, u"tree"_s}, {u"all"_s, everything}}), u"tree"_s);
}

QString AccessibleClient::treeText()
{
    QString text;
    // Two spaces for each level: a node at depth 3 is indented by six.
    for (const AccessibleNode &node : tree())
        text += QString(node.depth * 2, u' ') + node.toString() + u'\n';
    return text;
}

} // namespace varnesk::test
