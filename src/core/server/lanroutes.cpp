/*
 * Answers the device's LAN requests by tying each path to a handler that works on a shared
 * context. The context is moved once into a shared constant object that the handlers capture, so
 * it outlives the installing call. Info and register reply from here alone, prepare-upload turns
 * the controller's result into a status code, and upload and cancel leave the whole reply to the
 * controller.
 */
#include "core/server/lanroutes.h"

#include "core/protocol/messages.h"
#include "core/receive/receivecontroller.h"
#include "framework/http/httprequest.h"
#include "framework/logger.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("ServerLifecycle");

void both(SimpleServerRouteBuilder &routes, HttpMethod method, const QString &v1, const QString &v2,
          const HttpHandler &handler)
{
    routes.addRoute(method, v1, handler);
    routes.addRoute(method, v2, handler);
}

QCoro::Task<void> registerHandler(HttpRequest &request)
{
    // The outcome leaves the try block as a flag because C++ allows no co_await inside a catch
    // handler. It also keeps an error while sending the 204 from being logged as a malformed
    // request.
    bool ok = false;
    try {
        const QString body = co_await request.readAsString();
        // The parsed value is dropped: the call only checks the body, and a throw here leads to
        // the 400.
        RegisterDto::deserialize(body.toUtf8());
        ok = true;
    } catch (const std::exception &e) {
        log.warning(u"Malformed register request from "_s + request.ip(), e);
    }
    if (ok)
        co_await request.respondJson(204);
    else
        co_await request.respondJson(400, JsonMessage(u"Invalid body"_s));
}

} // namespace

void installLanRoutes(SimpleServerRouteBuilder &routes, LanRouteContext context)
{
    auto ctx = std::make_shared<const LanRouteContext>(std::move(context));

    both(routes, HttpMethod::get, u"/api/trelvo/v1/info"_s, u"/api/trelvo/v2/info"_s,
         [ctx](HttpRequest &request) -> QCoro::Task<void> {
             const InfoDto info{ctx->alias, u"2.1"_s, ctx->deviceModel, ctx->deviceType,
                                ctx->fingerprint(), false};
             co_await request.respondJson(200, info.toJson());
         });

    both(routes, HttpMethod::post, u"/api/trelvo/v1/register"_s, u"/api/trelvo/v2/register"_s,
         registerHandler);

    both(routes, HttpMethod::post, u"/api/trelvo/v1/send-request"_s,
         u"/api/trelvo/v2/prepare-upload"_s, [ctx](HttpRequest &request) -> QCoro::Task<void> {
             // The local share keeps this controller alive across the awaits, even if the getter
             // hands out another one meanwhile.
             auto controller = ctx->receiveController();
             const auto response = co_await controller->handlePrepareUpload(ctx->https, ctx->port, request);
             // No response has two meanings, told apart by the controller's state: with a state
             // present the answer is 409, without one 403. An accepted offer with an empty file
             // list gets a bare 204.
             if (!response) {
                 if (controller->state())
                     co_await request.respondJson(409, JsonMessage(u"Busy or invalid request"_s));
                 else
                     co_await request.respondJson(403, JsonMessage(u"Request declined"_s));
             } else if (response->files.isEmpty()) {
                 co_await request.respondJson(204);
             } else {
                 co_await request.respondJson(200, response->toJson());
             }
         });

    // The handler differs per version in the flag it passes on, so these paths cannot go through
    // both(), which registers one handler twice.
    auto uploadOn = [ctx](bool isV2) {
        return [ctx, isV2](HttpRequest &request) -> QCoro::Task<void> {
            auto controller = ctx->receiveController();
            co_await controller->handleUpload(request, isV2);
        };
    };
    routes.post(u"/api/trelvo/v1/send"_s, uploadOn(false));
    routes.post(u"/api/trelvo/v2/upload"_s, uploadOn(true));

    auto cancelOn = [ctx](bool isV2) {
        return [ctx, isV2](HttpRequest &request) -> QCoro::Task<void> {
            auto controller = ctx->receiveController();
            co_await controller->handleCancel(request, isV2);
        };
    };
    routes.post(u"/api/trelvo/v1/cancel"_s, cancelOn(false));
    routes.post(u"/api/trelvo/v2/cancel"_s, cancelOn(true));
}

} // namespace varnesk
