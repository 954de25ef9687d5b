/*
 * A process-wide factory decides which push client start() gives. start() copies the factory under
 * a mutex and calls it outside the lock, returning null when none is set. FakePushClient keeps
 * payload bytes under its own mutex and posts delegate callbacks to the run loop. Each callback
 * holds a copy of the weak delegate and skips a delegate that is gone.
 */
#include "kit/services/PushClient.h"

#include <mutex>

#include "kit/core/RunLoop.h"

namespace kit {

namespace {

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

PushService::Factory& factory() {
    static PushService::Factory installed;
    return installed;
}

}  // namespace

std::shared_ptr<PushClient> PushService::start(const PushCredentials& credentials,
                                               WeakPtr<PushClientDelegate> delegate) {
    // The copy lets a factory run, or call setFactory itself, without the mutex held.
    PushService::Factory make;
    {
        std::lock_guard lock(factoryMutex());
        make = factory();
    }
    return make ? make(credentials, std::move(delegate)) : nullptr;
}

void PushService::setFactory(Factory make) {
    std::lock_guard lock(factoryMutex());
    factory() = std::move(make);
}

std::optional<std::vector<unsigned char>> FakePushClient::retrivePayloadById(const std::string& payloadId) {
    std::lock_guard lock(mutex_);
    // This is a linear search, and for a duplicate id the earliest payload wins.
    for (const auto& [id, bytes] : payloads_) {
        if (id == payloadId) return bytes;
    }
    return std::nullopt;
}

void FakePushClient::reportClientId(const std::string& clientId) {
    // clientId is captured by value because the callback runs after this returns.
    RunLoop::post([delegate = delegate_, clientId] {
        if (auto* target = delegate.lock()) target->pushClientDidRegisterClient(clientId);
    });
}

void FakePushClient::reportPayload(const std::string& payloadId, std::optional<std::string> bytes,
                                   const std::string& appId) {
    // A payload without bytes is only announced, and a later lookup of its id finds nothing.
    if (bytes) {
        std::lock_guard lock(mutex_);
        // Each char of the string becomes one unsigned byte.
        payloads_.emplace_back(payloadId, std::vector<unsigned char>(bytes->begin(), bytes->end()));
    }
    RunLoop::post([delegate = delegate_, payloadId, appId] {
        if (auto* target = delegate.lock()) target->pushClientDidReceivePayload_fromApplication(payloadId, appId);
    });
}

}  // namespace kit
