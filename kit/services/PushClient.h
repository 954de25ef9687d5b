#pragma once
// The push service's client: started once with the app's push credentials, it reports a client
// id for the server to address this phone, takes the platform's device token and reports the
// payloads pushed to the app by id; the payload's bytes are then fetched by that id.
//
// There is no push service here: PushService::start answers the client that the installed
// factory makes, none without a factory. Whatever thread a client hears from its service on, it
// calls its delegate on the main thread (it posts the call to the main run loop); a delegate that
// is gone by then is not called.
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/WeakPtr.h"

namespace kit {

class PushClientDelegate {
public:
    virtual ~PushClientDelegate() = default;
    virtual void pushClientDidRegisterClient(const std::string& clientId) = 0;
    virtual void pushClientDidReceivePayload_fromApplication(const std::string& payloadId,
                                                             const std::string& appId) = 0;
    virtual void pushClientDidSendMessage_result(const std::string&, int) {}
    virtual void pushClientDidOccurError(const std::string&) {}
};

class PushClient {
public:
    virtual ~PushClient() = default;
    // The device token of the platform, as lowercase hexadecimal text.
    virtual void registerDeviceToken(const std::string& token) = 0;
    // The bytes of a payload reported earlier; none for an unknown id.
    virtual std::optional<std::vector<unsigned char>> retrivePayloadById(const std::string& payloadId) = 0;
};

struct PushCredentials {
    std::string appId;
    std::string appKey;
    std::string appSecret;
    std::string appVersion;
};

class PushService {
public:
    using Factory = std::function<std::shared_ptr<PushClient>(const PushCredentials&,
                                                              WeakPtr<PushClientDelegate>)>;
    // A client for these credentials, or none when the service makes none.
    static std::shared_ptr<PushClient> start(const PushCredentials& credentials,
                                             WeakPtr<PushClientDelegate> delegate);
    // Installs the factory start() uses; an empty one makes start() answer none.
    static void setFactory(Factory factory);
};

// The test double: records what the app gives it and lets a test play the service's side.
class FakePushClient : public PushClient {
public:
    FakePushClient(PushCredentials credentials, WeakPtr<PushClientDelegate> delegate)
        : credentials_(std::move(credentials)), delegate_(std::move(delegate)) {}

    const PushCredentials& credentials() const { return credentials_; }
    const std::vector<std::string>& deviceTokens() const { return deviceTokens_; }

    void registerDeviceToken(const std::string& token) override { deviceTokens_.push_back(token); }
    std::optional<std::vector<unsigned char>> retrivePayloadById(const std::string& payloadId) override;

    // The service's side; safe from any thread, the delegate hears it on the main thread.
    void reportClientId(const std::string& clientId);
    // Keeps `bytes` under `payloadId` and reports the payload; no bytes keeps nothing.
    void reportPayload(const std::string& payloadId, std::optional<std::string> bytes,
                       const std::string& appId = {});

private:
    PushCredentials credentials_;
    WeakPtr<PushClientDelegate> delegate_;
    std::vector<std::string> deviceTokens_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> payloads_;
};

}  // namespace kit
