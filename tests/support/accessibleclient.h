#pragma once

#include "support/desktoplan.h"

#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace varnesk::test {

// One object on an accessibility bus as a screen reader sees it. Roles and states are AT-SPI's
// names ("push button", "focused"); text is there for objects with a text interface.
struct AccessibleNode
{
    QString role;
    QString name;
    QString description;
    QStringList states;
    QStringList actions;
    QRect rect;
    std::optional<QString> text;
    int depth = 0;

    bool has(const QString &state) const { return states.contains(state); }
    QString toString() const;
};

// Finds the controls of the programs on one host's accessibility bus by role and name and acts
// on them, the way a screen reader does, through the AT-SPI client tool (pyatspi). The host's
// accessibility must be started (DesktopHost::startAccessibility) before the client and the
// program it looks at.
class AccessibleClient
{
public:
    AccessibleClient(DesktopHost &host, const QString &tool);

    // False when the tool did not start; skipReason says why.
    bool isReady() const { return m_ready; }
    QString skipReason() const { return m_skipReason; }

    // The shown objects of this role and name, in reading order; an empty role or name matches
    // any.
    std::vector<AccessibleNode> find(const QString &role, const QString &name);
    // The shown objects of this role whose name starts with prefix.
    std::vector<AccessibleNode> findStartingWith(const QString &role, const QString &prefix);
    // Asks until such an object shows; its description then, or nothing in time.
    std::optional<AccessibleNode> await(const QString &role, const QString &name, int timeoutMs = desktopLimitMs);
    // Asks until no such object shows.
    bool awaitGone(const QString &role, const QString &name, int timeoutMs = desktopLimitMs);
    // Waits for the object, then performs the named action of its index-th match; false when
    // it never showed or the action was refused.
    bool act(const QString &role, const QString &name, const QString &action = QStringLiteral("Press"),
             int index = 0, int timeoutMs = desktopLimitMs);
    // The shown objects that have the keyboard focus: the one that takes the keys and the
    // scopes around it (a dialog), in tree order.
    std::vector<AccessibleNode> focused();
    // The object that takes the keys: the innermost focused one.
    std::optional<AccessibleNode> focus();
    // Asks until the object of this role and name (an empty name: any) has the focus; the
    // last focus seen in lastFocus, for the failure's message.
    bool awaitFocus(const QString &role, const QString &name, QString *lastFocus = nullptr,
                    int timeoutMs = desktopLimitMs);
    // Presses the key on the host's display and waits until the focus has moved (or, where
    // nothing had it, come): the object that has it then, or nothing when it stayed.
    std::optional<AccessibleNode> moveFocus(const QString &key);
    // Presses the key until the object of that role and name (an empty name: any) has the
    // focus, at most steps times; true at once when it has it already.
    bool keyTo(const QString &key, const QString &role, const QString &name, int steps = 16);
    bool tabTo(const QString &role, const QString &name, int steps = 16) { return keyTo(QStringLiteral("Tab"), role, name, steps); }
    // Every shown object (with everything, hidden ones too), for a failure's message or a
    // check over the whole window.
    std::vector<AccessibleNode> tree(bool everything = false);
    QString treeText();

private:
    std::optional<QJsonObject> ask(const QJsonObject &request);
    std::vector<AccessibleNode> nodes(const std::optional<QJsonObject> &answer, const QString &key) const;

    DesktopHost &m_host;
    QObject m_context;
    QProcess *m_process = nullptr;
    QByteArray m_output;
    bool m_ready = false;
    QString m_skipReason;
};

} // namespace varnesk::test

#define VARNESK_REQUIRE_ACCESSIBLE(client)                                                         \
    do {                                                                                           \
        if (!(client).isReady())                                                                   \
            QSKIP(qPrintable((client).skipReason()));                                              \
    } while (false)
