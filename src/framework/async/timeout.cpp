#include "framework/async/timeout.h"

using namespace Qt::StringLiterals;

namespace varnesk::async_detail {

QString timeoutText(std::chrono::milliseconds limit)
{
    return u"Timed out after %1 ms"_s.arg(limit.count());
}

} // namespace varnesk::async_detail
