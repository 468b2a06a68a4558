/*
 * Holds the process's clipboard and document opener in one static object.
 * registerPlatformFacilities() passes a registry to each set-up function, the registry's setters
 * write into that object, and the free functions read from it. A reader returns null until a
 * set-up has filled its slot.
 */
#include "platform/platformregistry.h"

#include "framework/errors.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

struct Registered
{
    std::shared_ptr<IClipboard> clipboard;
    std::shared_ptr<IDocumentOpener> opener;
};

Registered &registered()
{
    // Created on first use, so callers do not depend on the initialisation order of statics in
    // other source files.
    static Registered facilities;
    return facilities;
}

} // namespace

void PlatformRegistry::setClipboard(std::shared_ptr<IClipboard> clipboard)
{
    registered().clipboard = std::move(clipboard);
}

void PlatformRegistry::setDocumentOpener(std::shared_ptr<IDocumentOpener> opener)
{
    registered().opener = std::move(opener);
}

std::shared_ptr<IClipboard> clipboard()
{
    // Returned by value: the caller's copy keeps the clipboard alive even if a later registration
    // replaces it.
    return registered().clipboard;
}

std::shared_ptr<IDocumentOpener> documentOpener()
{
    return registered().opener;
}

void registerPlatformFacilities(const std::vector<PlatformFacility> &facilities)
{
    PlatformRegistry registry;
    for (const PlatformFacility &facility : facilities) {
        QString failure;
        try {
            facility.setUp(registry);
        } catch (const std::exception &error) {
            failure = errorText(error);
        } catch (...) {
            failure = u"unknown error"_s;
        }
        // Null, the state of a fresh QString, means success; an error text that is empty but not
        // null is still reported.
        if (failure.isNull())
            continue;
        const QByteArray line =
            (u"Failed to register "_s + facility.name + u": "_s + failure + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
}

} // namespace varnesk
