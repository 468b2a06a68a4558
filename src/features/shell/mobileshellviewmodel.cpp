/*
 * Drives the narrow-screen shell from two inputs, the view's size and the provider scope. Size
 * changes pass through resized, which compares layouts before and after; provider changes arrive
 * through ShellListeners and the selection listener. Navigation leaves as request signals for the
 * view to carry out.
 */
#include "features/shell/mobileshellviewmodel.h"

#include "features/common/providerscope.h"
#include "features/common/shellinputs.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Has static lifetime because ShellListeners keeps a reference to it.
const Logger log("MobileShell");

} // namespace

MobileShellViewModel::MobileShellViewModel(QObject *parent)
    : QObject(parent)
    , m_listeners(log)
{
    // Connected before start runs, so nothing the listeners emit while they register is lost.
    connect(&m_listeners, &ShellListeners::themeModeChanged, this, &MobileShellViewModel::themeModeChanged);
    connect(&m_listeners, &ShellListeners::receiveRequestOpened, this,
            &MobileShellViewModel::receiveRequestOpened);
    connect(&m_listeners, &ShellListeners::joinRequestOpened, this, &MobileShellViewModel::joinRequestOpened);
}

MobileShellViewModel::~MobileShellViewModel() = default;

void MobileShellViewModel::componentComplete()
{
    if (!m_scope)
        m_scope = providerScope(this);
    if (!m_scope) {
        log.warning(u"No provider scope: the shell shows nothing and starts nothing"_s);
        return;
    }
    m_listeners.start(*m_scope);
    m_scope->listen<std::optional<QString>>(
        shellSelectedRoomInput, this,
        [this](const std::optional<std::optional<QString>> &, const std::optional<QString> &id) {
            // Repeated notifications of the same room must not make the view rebuild its bindings.
            if (id == m_selected)
                return;
            m_selected = id;
            Q_EMIT selectionChanged();
        },
        true);
}

void MobileShellViewModel::setWidth(qreal width)
{
    if (width == m_width)
        return;
    // The layout is computed from the stored size, so the old one has to be taken before the size
    // is overwritten.
    const MobileLayout before = layout();
    m_width = width;
    resized(before);
}

void MobileShellViewModel::setHeight(qreal height)
{
    if (height == m_height)
        return;
    const MobileLayout before = layout();
    m_height = height;
    resized(before);
}

// Going from 500 x 800 to 900 x 800 changes drawer to sideBySide: the drawer is asked to close
// first, then layoutChanged lets the view rearrange. Going from 900 to 1000 wide emits sizeChanged
// alone.
void MobileShellViewModel::resized(MobileLayout before)
{
    Q_EMIT sizeChanged();
    if (layout() == before)
        return;
    // The slide-in drawer has no place beside the fixed pane.
    if (layout() == MobileLayout::sideBySide)
        Q_EMIT closeDrawerRequested();
    Q_EMIT layoutChanged();
}

// Does nothing in the side-by-side layout, where the pane is fixed.
void MobileShellViewModel::closeSlideIn()
{
    if (layout() == MobileLayout::drawer)
        Q_EMIT closeDrawerRequested();
}

void MobileShellViewModel::openSettings()
{
    closeSlideIn();
    Q_EMIT settingsPageRequested();
}

void MobileShellViewModel::openJoin()
{
    closeSlideIn();
    Q_EMIT joinDialogRequested();
}

void MobileShellViewModel::roomChosen()
{
    closeSlideIn();
}

} // namespace varnesk
