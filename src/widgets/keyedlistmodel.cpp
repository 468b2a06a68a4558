/*
 * Runs the single-shot timer that hands waiting steps to applyPending.
 */
#include "widgets/keyedlistmodel.h"

#include "framework/logger.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("KeyedListModel");
}

KeyedListModelBase::KeyedListModelBase(QObject *parent)
    : QAbstractListModel(parent)
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, [this] { applyPending(); });
}

void KeyedListModelBase::scheduleFrame()
{
    // A running timer is left alone: restarting it for each post would delay the frame as long as
    // steps keep coming.
    if (!m_frame.isActive())
        m_frame.start();
}

void KeyedListModelBase::logBuildError(std::exception_ptr error)
{
    log.warning(u"Rows could not be built"_s, error);
}

} // namespace varnesk
