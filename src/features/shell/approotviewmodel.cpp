/*
 * Stores the window size and announces real changes alone, so a binding that writes the same value
 * back causes no further signal; the shell choice is left to shellrules.
 */
#include "features/shell/approotviewmodel.h"

#include "features/shell/shellrules.h"

namespace varnesk {

void AppRootViewModel::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    Q_EMIT sizeChanged();
}

void AppRootViewModel::setHeight(qreal height)
{
    if (height == m_height)
        return;
    m_height = height;
    Q_EMIT sizeChanged();
}

bool AppRootViewModel::isDesktopUi() const
{
    return varnesk::isDesktopUi(m_width, m_height);
}

} // namespace varnesk
