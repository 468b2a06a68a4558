/*
 * Brings up two desktop hosts with one application each, joins each to the other's room by driving
 * the real windows, and helps tests with clipboard, links and drags. start() must succeed before
 * the readers or room ids are used; otherwise it leaves a skip reason for a machine that cannot
 * run the pair, or a failure for a step that went wrong. The test base starts the pair once and
 * borrows its readers through plain pointers.
 */
#include "support/accessiblepair.h"

#include "support/filetree.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

QString linksFolder(DesktopHost &host)
{
    return host.home() + u"/links"_s;
}

} // namespace

AccessiblePair::AccessiblePair(const DesktopLanPrograms &programs, const QString &tool)
    : m_tool(tool)
    , m_desktops(2, programs)
{
}

bool AccessiblePair::fail(const QString &why)
{
    m_failure = why;
    return false;
}

bool AccessiblePair::start()
{
    if (!m_desktops.isReady()) {
        m_skipReason = m_desktops.skipReason();
        return false;
    }
    // The buses come up before the applications, because environment() turns accessibility on only
    // for programs started after startAccessibility().
    if (!owner().startAccessibility() || !member().startAccessibility())
        return fail(u"an accessibility bus did not start"_s);
    const QProcessEnvironment ownerOpener = recordingLinkOpener(linksFolder(owner()));
    const QProcessEnvironment memberOpener = recordingLinkOpener(linksFolder(member()));
    if (ownerOpener.isEmpty() || memberOpener.isEmpty())
        return fail(u"a recording link opener could not be written"_s);
    if (!owner().startApplication({{u"tv_alias"_s, ownerName}}, ownerOpener)
        || !member().startApplication({{u"tv_alias"_s, memberName}}, memberOpener))
        return fail(u"an application did not start"_s);
    m_ownerReader = std::make_unique<AccessibleClient>(owner(), m_tool);
    m_memberReader = std::make_unique<AccessibleClient>(member(), m_tool);
    if (!m_ownerReader->isReady() || !m_memberReader->isReady()) {
        m_skipReason = m_ownerReader->isReady() ? m_memberReader->skipReason() : m_ownerReader->skipReason();
        return false;
    }
    m_ownerRoom = ownedRoom(owner());
    m_memberRoom = ownedRoom(member());
    if (m_ownerRoom.isEmpty() || m_memberRoom.isEmpty())
        return fail(u"an application made no room of its own"_s);
    if (!joinThroughWindows(member(), owner(), m_ownerRoom) || !joinThroughWindows(owner(), member(), m_memberRoom))
        return fail(u"a join did not complete"_s);
    // Each rail lists its own room first; the owner's room shows its name in the header.
    const QString button = u"push button"_s;
    if (!m_ownerReader->act(button, ownerName) || !m_memberReader->act(button, ownerName)
        || !m_ownerReader->await(u"label"_s, ownerName))
        return fail(u"the owner's room was not selected"_s);
    return true;
}

bool AccessiblePair::cutOff(bool refused)
{
    // A prohibit route for the single address (/32) makes the member's own kernel reject the
    // packets, so a sender gets an error instead of a timeout. Deleting needs that route to exist,
    // so true comes before false.
    return member()
        .run(u"ip"_s, {u"route"_s, refused ? u"add"_s : u"del"_s, u"prohibit"_s, owner().address() + u"/32"_s})
        .has_value();
}

bool AccessiblePair::copyImage(DesktopHost &host, const QByteArray &png)
{
    const QString file = host.home() + u"/home/copied.png"_s;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
        return false;
    // Closed first so that the buffered bytes are in the file when xclip opens it.
    out.close();
    // xclip stays to serve the clipboard; it ends with the host.
    QProcess *xclip = host.startProgram(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"image/png"_s,
                                                     u"-i"_s, file});
    return xclip->waitForStarted();
}

QByteArray AccessiblePair::openedLinks(DesktopHost &host)
{
    return contentOf(openedLinksFile(linksFolder(host)));
}

QByteArray AccessiblePair::clipboardPng(DesktopHost &host)
{
    const QString file = host.home() + u"/home/pasted.png"_s;
    // The old file goes first, so that a failed paste does not return an earlier call's picture.
    QFile::remove(file);
    // The shell's redirection sends the PNG bytes straight to the file, so they do not pass
    // through run()'s text result.
    if (!host.run(u"sh"_s, {u"-c"_s, u"xclip -selection clipboard -t image/png -o > '"_s + file + u"'"_s}))
        return {};
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool AccessiblePair::drag(DesktopHost &host, QPoint from, QPoint to)
{
    // From (10, 20) to (110, 60) the button goes down at the start, the pointer passes (60, 40),
    // and the button is let go at (110, 60). One xdotool command does it all.
    const QPoint middle = (from + to) / 2;
    QStringList steps{u"mousemove"_s, QString::number(from.x()), QString::number(from.y()), u"mousedown"_s, u"1"_s};
    for (const QPoint at : {middle, to})
        steps << u"mousemove"_s << QString::number(at.x()) << QString::number(at.y());
    steps << u"mouseup"_s << u"1"_s;
    return host.run(u"xdotool"_s, steps).has_value();
}

AccessiblePairTest::AccessiblePairTest(const DesktopLanPrograms &programs, const QString &tool)
    : m_pair(std::make_unique<AccessiblePair>(programs, tool))
{
}

AccessiblePairTest::~AccessiblePairTest() = default;

bool AccessiblePairTest::awaitClip(AccessibleClient &reader)
{
    return QTest::qWaitFor([&] { return !reader.findStartingWith(listItem, clipPrefix).empty(); }, desktopLimitMs);
}

void AccessiblePairTest::initTestCase()
{
    // The macro returns from this function on a skip or failure, so the two pointers are set only
    // after a full start.
    VARNESK_START_ACCESSIBLE_PAIR(*m_pair);
    m_owner = &m_pair->ownerReader();
    m_member = &m_pair->memberReader();
}

} // namespace varnesk::test
