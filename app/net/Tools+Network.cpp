// Tools: the network probe.
#include "app/store/Tools.h"
#include "kit/net/HttpClient.h"
#include "kit/store/Settings.h"

namespace {

constexpr const char* probeURLSetting = "networkProbeURL";
constexpr const char* defaultProbeURL = "http://www.apple.com";
constexpr double probeTimeoutSeconds = 10.0;

}  // namespace

bool Tools::isNetwork() {
    kit::HttpRequest request;
    request.method = kit::HttpRequest::Method::Get;
    request.url = kit::Settings::shared().string(probeURLSetting).value_or(defaultProbeURL);
    request.timeoutSeconds = probeTimeoutSeconds;
    request.cachePolicy = kit::HttpRequest::CachePolicy::ReloadIgnoringCache;
    // Any reply counts, whatever its status: the network carried a request there and back.
    return kit::HttpClient::perform(request).response.has_value();
}
