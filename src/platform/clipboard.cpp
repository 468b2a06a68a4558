/*
 * Holds one shared clipboard object in a function-local static, created on first use, which
 * setClipboard replaces and clipboard hands out.
 */
#include "platform/clipboard.h"

namespace varnesk {

namespace {

std::shared_ptr<IClipboard> &installed()
{
    static std::shared_ptr<IClipboard> clipboard;
    return clipboard;
}

} // namespace

void setClipboard(std::shared_ptr<IClipboard> clipboard)
{
    installed() = std::move(clipboard);
}

std::shared_ptr<IClipboard> clipboard()
{
    return installed();
}

} // namespace varnesk
