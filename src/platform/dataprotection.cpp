/*
 * Anchors the abstract protection base by defining its virtual destructor here.
 */
#include "platform/dataprotection.h"

namespace varnesk {

DataProtection::~DataProtection() = default;

} // namespace varnesk
