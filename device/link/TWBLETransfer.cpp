#include "device/link/TWBLETransfer.h"

#include <cstdint>
#include <utility>

#include "app/store/NBUserModel.h"
#include "app/store/TWLocalNotification.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Utf8.h"

namespace {

constexpr double kNameClearingDelaySeconds = 30;

// Guards the process's link, which the main thread and the link's own queue may both ask for.
std::mutex& sharedInstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TWBLETransfer>& sharedInstanceSlot() {
    static std::shared_ptr<TWBLETransfer> instance;
    return instance;
}

bool hasName(const kit::ble::Peripheral& peripheral) {
    auto name = peripheral.name();
    return name && !name->empty();
}

// The whole value as text, or none when it is not UTF-8.
std::optional<std::string> decodeUTF8(const kit::ble::Bytes& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!kit::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::shared_ptr<TWBLETransfer> TWBLETransfer::sharedInstance() {
    std::lock_guard lock(sharedInstanceMutex());
    auto& instance = sharedInstanceSlot();
    if (!instance) {
        // The constructor is private, so make_shared cannot reach it.
        instance = std::shared_ptr<TWBLETransfer>(new TWBLETransfer());
        instance->init();
    }
    return instance;
}

void TWBLETransfer::resetSharedInstanceForTesting() {
    std::shared_ptr<TWBLETransfer> dropped;
    {
        std::lock_guard lock(sharedInstanceMutex());
        dropped = std::move(sharedInstanceSlot());
    }
    // The link is released outside the lock, so that its destruction cannot wait on a caller of
    // sharedInstance().
}

TWBLETransfer::TWBLETransfer() = default;

TWBLETransfer::~TWBLETransfer() {
    // The timer holds only a weak reference to the link, but a link that is gone has nothing
    // left to clear.
    if (timerTemp_) timerTemp_->invalidate();
}

void TWBLETransfer::init() { createCentralManger(); }

void TWBLETransfer::createCentralManger() {
    auto queue = std::make_shared<kit::Queue>("com.tarnwell.ble");
    // The lock is held across the creation: the central may report on the queue at once, and the
    // queue's handlers read the central through central() below, which waits for it.
    std::lock_guard lock(mutex_);
    queue_ = queue;
    centralManger_ = kit::ble::CentralManager::create(weak_from_this(), queue);
}

std::shared_ptr<kit::ble::CentralManager> TWBLETransfer::central() const {
    std::lock_guard lock(mutex_);
    return centralManger_;
}

void TWBLETransfer::findPeripheral() {
    if (auto central = this->central()) {
        central->scanForPeripherals({kServiceUUID}, kit::ble::ScanDuplicates::Allow);
    }
    // The chosen vehicle lives on the main thread, and the timer must run on the main loop
    // whichever thread scans, so the arming is done there.
    if (kit::RunLoop::isMainThread()) {
        armNameClearingTimer();
    } else {
        kit::RunLoop::post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->armNameClearingTimer();
        });
    }
}

void TWBLETransfer::armNameClearingTimer() {
    const auto& car = NBUserModel::sharedInstance().userCarModel();
    if (!car || !car->carDeviceName) return;
    {
        std::lock_guard lock(mutex_);
        // A timer whose loop went away is no longer pending.
        if (timerTemp_ && timerTemp_->isValid()) return;
    }
    // Arming happens only on the main thread, so nobody can arm between the test above and the
    // store below; the timer is made outside the lock since the loop takes its own.
    auto timer = kit::Timer::scheduleOneShot(kNameClearingDelaySeconds,
                                             [weak = weak_from_this()](kit::Timer&) {
                                                 if (auto self = weak.lock())
                                                     self->cleanDeviceName();
                                             });
    std::lock_guard lock(mutex_);
    timerTemp_ = std::move(timer);
}

void TWBLETransfer::stopScanPeripheral() {
    if (auto central = this->central()) central->stopScan();
}

void TWBLETransfer::writeData_data(const std::shared_ptr<kit::ble::Peripheral>& peripheral,
                                   std::optional<std::string_view> text) {
    if (!peripheral || !text) return;
    for (char c : *text) {
        // A text that does not encode as ASCII is not sent at all.
        if (static_cast<unsigned char>(c) >= 0x80) return;
    }
    const kit::ble::Bytes bytes(text->begin(), text->end());
    for (const auto& service : peripheral->services()) {
        if (service->uuid() != kServiceUUID) continue;
        for (const auto& characteristic : service->characteristics()) {
            if (characteristic->uuid() != kCharacteristicUUID) continue;
            peripheral->writeValue(bytes, characteristic, kit::ble::WriteType::WithoutResponse);
        }
    }
}

void TWBLETransfer::cleanDeviceName() {
    std::shared_ptr<kit::ble::Peripheral> active;
    std::shared_ptr<kit::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        active = activePeripheral_;
        // The timer is spent either way, so that a later scan can arm a new one.
        timer = std::move(timerTemp_);
    }
    if (timer) timer->invalidate();
    // By now the chosen vehicle's purifier is the connected one; clearing its name would stop the
    // dashboard from following that vehicle.
    if (active && active->state() == kit::ble::PeripheralState::Connected) return;
    if (const auto& car = NBUserModel::sharedInstance().userCarModel()) car->carDeviceName = "";
}

std::shared_ptr<BLETransferDelegate> TWBLETransfer::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void TWBLETransfer::setDelegate(std::shared_ptr<BLETransferDelegate> delegate) {
    std::shared_ptr<BLETransferDelegate> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(delegate_, std::move(delegate));
    }
    // The previous delegate is released outside the lock: its destructor may call back.
}

const std::shared_ptr<kit::ble::CentralManager>& TWBLETransfer::centralManger() const {
    return centralManger_;
}

std::shared_ptr<kit::ble::Peripheral> TWBLETransfer::activePeripheral() const {
    std::lock_guard lock(mutex_);
    return activePeripheral_;
}

void TWBLETransfer::setActivePeripheral(std::shared_ptr<kit::ble::Peripheral> peripheral) {
    std::shared_ptr<kit::ble::Peripheral> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(activePeripheral_, std::move(peripheral));
    }
}

const std::shared_ptr<kit::Queue>& TWBLETransfer::queue() const { return queue_; }

void TWBLETransfer::centralManagerDidUpdateState(kit::ble::CentralManager& central) {
    // A radio that is not on has ended every connection attempt without a report.
    if (central.state() != kit::ble::ManagerState::PoweredOn) probing_.clear();
    switch (central.state()) {
        case kit::ble::ManagerState::PoweredOn:
            findPeripheral();
            break;
        case kit::ble::ManagerState::PoweredOff:
            kit::NotificationCenter::defaultCenter().post("disConnect");
            TWLocalNotification().sendLocalNotification("系统蓝牙已关闭");
            break;
        case kit::ble::ManagerState::Unknown:
        case kit::ble::ManagerState::Resetting:
        case kit::ble::ManagerState::Unsupported:
        case kit::ble::ManagerState::Unauthorized:
            break;
    }
}

void TWBLETransfer::centralManagerDidDiscoverPeripheral(
    kit::ble::CentralManager& central, const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const kit::ble::AdvertisementData& /*advertisement*/, int /*rssi*/) {
    if (!hasName(*peripheral)) {
        // A device that gives no name is connected to learn it; see the connection below. One
        // already connecting or connected is left alone, as connect() would leave it.
        const auto state = peripheral->state();
        if (state == kit::ble::PeripheralState::Disconnected) {
            probing_.insert(peripheral);
            central.connect(peripheral);
        }
        return;
    }
    if (auto delegate = this->delegate()) {
        delegate->peripheralFoundPeripheral_centralManager(peripheral, central.shared_from_this());
    }
}

void TWBLETransfer::centralManagerDidConnectPeripheral(
    kit::ble::CentralManager& central, const std::shared_ptr<kit::ble::Peripheral>& peripheral) {
    // The link's own connection to learn a name ends at once, whatever it learnt: the name is
    // offered once the connection is over (below), so that the delegate's choice connects anew.
    if (probing_.count(peripheral) || !hasName(*peripheral)) {
        central.cancelPeripheralConnection(peripheral);
        return;
    }
    bool displaces = false;
    {
        std::lock_guard lock(mutex_);
        // Two connections can be under way at once (the delegate asked for both, or offers
        // queued before a connection are answered after it); the first one stays.
        displaces = connectedPeripheral_ && connectedPeripheral_ != peripheral &&
                    connectedPeripheral_->state() == kit::ble::PeripheralState::Connected;
        if (!displaces) connectedPeripheral_ = peripheral;
    }
    if (displaces) {
        central.cancelPeripheralConnection(peripheral);
        return;
    }
    if (auto delegate = this->delegate()) delegate->connectSuccessful(peripheral);
    central.stopScan();
    setActivePeripheral(peripheral);
    peripheral->setDelegate(weak_from_this());
    peripheral->discoverServices({kServiceUUID});
}

void TWBLETransfer::centralManagerDidFailToConnectPeripheral(
    kit::ble::CentralManager& /*central*/, const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::optional<kit::ble::Error>& /*error*/) {
    // The delegate hears only of the attempts it made.
    const bool probe = probing_.erase(peripheral) > 0;
    if (auto delegate = this->delegate(); delegate && !probe) delegate->connectFaild();
    findPeripheral();
}

void TWBLETransfer::centralManagerDidDisconnectPeripheral(
    kit::ble::CentralManager& central, const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::optional<kit::ble::Error>& /*error*/) {
    std::shared_ptr<BLETransferDelegate> delegate;
    bool wasConnected = false;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
        wasConnected = connectedPeripheral_ == peripheral;
        if (wasConnected) connectedPeripheral_.reset();
    }
    // Only the end of a connection the delegate was told of ends its session, whoever ended it
    // (the purifier, the radio, or the dashboard's own stop, which forgets the active peripheral
    // first); an unnamed or foreign device coming and going means nothing to it.
    if (wasConnected && delegate) delegate->disConnect();
    central.cancelPeripheralConnection(peripheral);
    // A device that revealed its name to the link is now offered like one that advertises it;
    // the offer comes after the cancellation above, which would end the delegate's own attempt.
    const bool probe = probing_.erase(peripheral) > 0;
    if (probe && hasName(*peripheral) && delegate) {
        delegate->peripheralFoundPeripheral_centralManager(peripheral, central.shared_from_this());
    }
    findPeripheral();
}

void TWBLETransfer::peripheralDidDiscoverServices(
    const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::optional<kit::ble::Error>& error) {
    if (error) return;
    for (const auto& service : peripheral->services()) {
        if (service->uuid() == kServiceUUID) {
            peripheral->discoverCharacteristics({kCharacteristicUUID}, service);
        }
    }
}

void TWBLETransfer::peripheralDidDiscoverCharacteristics(
    const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::shared_ptr<kit::ble::Service>& service,
    const std::optional<kit::ble::Error>& error) {
    if (error || !service) return;
    for (const auto& characteristic : service->characteristics()) {
        if (characteristic->uuid() == kCharacteristicUUID) {
            peripheral->setNotifyValue(true, characteristic);
        }
    }
}

void TWBLETransfer::peripheralDidUpdateNotificationState(
    const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::shared_ptr<kit::ble::Characteristic>& characteristic,
    const std::optional<kit::ble::Error>& error) {
    if (error || !characteristic) return;
    peripheral->readValue(characteristic);
}

void TWBLETransfer::peripheralDidUpdateValue(
    const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::shared_ptr<kit::ble::Characteristic>& characteristic,
    const std::optional<kit::ble::Error>& /*error*/) {
    if (!characteristic || !peripheral) return;
    {
        std::lock_guard lock(mutex_);
        // Only the peripheral in use speaks to the delegate: a value still on its way from one
        // the delegate has let go of (another vehicle chosen, the log-out) or turned away from
        // belongs to a session that is over.
        if (peripheral != activePeripheral_ || peripheral != connectedPeripheral_) return;
    }
    std::optional<std::string> text;
    if (auto value = characteristic->value()) text = decodeUTF8(*value);
    if (auto delegate = this->delegate()) {
        delegate->receivedDataForPeripheralUUID_data(characteristic->uuid(), text);
    }
}
