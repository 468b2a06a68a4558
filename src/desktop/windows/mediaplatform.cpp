#include "platform/windowframes.h"

#include <memory>

namespace varnesk {

// The Windows frame list is not built yet; the overlay then selects by dragging only.
std::unique_ptr<IWindowFrames> createXcbWindowFrames()
{
    return nullptr;
}

} // namespace varnesk
