/*
 * Opens the camera scanner for a room invitation and narrows its outcome to the scanned text or
 * nothing. A thrown error, a reported failure and a code that is no invitation each end in a
 * toast, while a cancelled scan ends silently.
 */
#include "features/rooms/roomqrscanner.h"

#include "core/groupinvite.h"
#include "framework/errors.h"
#include "gen/texts.h"

namespace varnesk {

namespace {
constexpr int scannerMessageMs = 3000;
}

QCoro::Task<std::optional<QString>> showRoomQrScanner(std::shared_ptr<RoomQrScanner> scanner,
                                                      const Translations &texts,
                                                      std::function<bool()> callerShown,
                                                      std::function<void(QString, int)> toast)
{
    RoomQrScanOptions options;
    options.cancelLabel = texts.text(TextKey::generalCancel);
    options.flashOnLabel = texts.text(TextKey::desktopShellRoomJoinFlashOn);
    options.flashOffLabel = texts.text(TextKey::desktopShellRoomJoinFlashOff);
    RoomQrScanResult result;
    try {
        auto opening = scanner->open(options);
        result = co_await std::move(opening);
    } catch (...) {
        // The caller may have gone while the camera was opening, so it is asked before the toast
        // here as well.
        if (callerShown())
            toast(texts::desktopShellRoomJoinCameraUnavailable(texts, errorText(std::current_exception())),
                  scannerMessageMs);
        co_return std::nullopt;
    }
    // A result that arrives after the caller has gone is dropped, even a valid code.
    if (std::holds_alternative<ScanCancelled>(result) || !callerShown())
        co_return std::nullopt;
    if (const auto *failed = std::get_if<ScanFailed>(&result)) {
        toast(texts::desktopShellRoomJoinCameraUnavailable(texts, failed->text), scannerMessageMs);
        co_return std::nullopt;
    }
    // Cannot throw: the other two alternatives have returned above.
    const QString code = std::get<ScannedCode>(result).text;
    // Parsing only serves as the test; the caller receives the text as scanned.
    if (GroupInvite::parseJoinUri(code))
        co_return code;
    toast(texts.text(TextKey::desktopShellRoomJoinInvalidQrCode), scannerMessageMs);
    co_return std::nullopt;
}

} // namespace varnesk
