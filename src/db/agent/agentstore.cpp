/*
 * Marks the store disposed before signalling it, and signals once.
 */
#include "db/agent/agentstore.h"

namespace varnesk {

void AgentStore::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    Q_EMIT disposed();
}

} // namespace varnesk
