#pragma once

#include "support/accessibleclient.h"
#include "support/desktoplan.h"

#include <memory>

namespace varnesk::test {

// Two applications in real windows on a private LAN, each with its own accessibility bus and a
// reader of it, each a member of the other's room: host 1, the owner, owns the room its paths
// use; host 2 is its member. Both show the owner's room once started.
class AccessiblePair
{
public:
    static inline const QString ownerName = QStringLiteral("Owner desk");
    static inline const QString memberName = QStringLiteral("Member desk");

    AccessiblePair(const DesktopLanPrograms &programs, const QString &tool);

    // False when the machine cannot run it (skipReason) or a step failed (failure).
    bool start();
    QString skipReason() const { return m_skipReason; }
    QString failure() const { return m_failure; }

    DesktopHost &owner() { return m_desktops.host(1); }
    DesktopHost &member() { return m_desktops.host(2); }
    AccessibleClient &ownerReader() { return *m_ownerReader; }
    AccessibleClient &memberReader() { return *m_memberReader; }
    // The room each application made for itself.
    QString ownerRoom() const { return m_ownerRoom; }
    QString memberRoom() const { return m_memberRoom; }

    // The member's packets to the owner are refused at once (true) or go again (false).
    bool cutOff(bool refused);
    // A PNG on the host's clipboard, as another program copies a picture.
    static bool copyImage(DesktopHost &host, const QByteArray &png);
    // The PNG on the host's clipboard, read by another program.
    static QByteArray clipboardPng(DesktopHost &host);
    // The links the host's application opened, one a line (its link opener only records them).
    static QByteArray openedLinks(DesktopHost &host);
    // A drag with the first button held, as a pointer user chooses a region.
    static bool drag(DesktopHost &host, QPoint from, QPoint to);

private:
    bool fail(const QString &why);

    QString m_tool;
    DesktopLan m_desktops;
    // End before the desktops whose buses they ask.
    std::unique_ptr<AccessibleClient> m_ownerReader;
    std::unique_ptr<AccessibleClient> m_memberReader;
    QString m_ownerRoom;
    QString m_memberRoom;
    QString m_skipReason;
    QString m_failure;
};

// The base of a window test over an accessible pair: started once for all its test functions,
// which run in order and may use up the memberships (a leave, a removal) at the end.
class AccessiblePairTest : public QObject
{
    Q_OBJECT

public:
    AccessiblePairTest(const DesktopLanPrograms &programs, const QString &tool);
    ~AccessiblePairTest() override;

protected:
    static inline const QString button = QStringLiteral("push button");
    static inline const QString listItem = QStringLiteral("list item");
    static inline const QString dialog = QStringLiteral("dialog");
    // The name a pasted picture is sent under starts so.
    static inline const QString clipPrefix = QStringLiteral("varnesk_clip_");

    // Asks until the reader's timeline shows a pasted picture.
    static bool awaitClip(AccessibleClient &reader);

    DesktopHost &ownerHost() { return m_pair->owner(); }
    DesktopHost &memberHost() { return m_pair->member(); }

    std::unique_ptr<AccessiblePair> m_pair;
    AccessibleClient *m_owner = nullptr;
    AccessibleClient *m_member = nullptr;

private Q_SLOTS:
    void initTestCase();
};

} // namespace varnesk::test

#define VARNESK_START_ACCESSIBLE_PAIR(pair)                                                        \
    do {                                                                                           \
        if (!(pair).start()) {                                                                     \
            if (!(pair).skipReason().isEmpty())                                                    \
                QSKIP(qPrintable((pair).skipReason()));                                            \
            QFAIL(qPrintable((pair).failure()));                                                   \
        }                                                                                          \
    } while (false)
