// Stand-ins for the dashboard's vehicle and service-card sync, which has its own source
// (HomeViewController+Sync.cpp) on its way: the refresh only ends its spin, and the list built
// from the store at launch stays as it is.
#include "device/dashboard/HomeViewController.h"

void HomeViewController::loadCarNumbersData() {}

void HomeViewController::downloadSuccessful_response_json(const kit::HttpRequest&,
                                                          const kit::HttpResponse&,
                                                          const kit::Value&) {
    if (auto button = loadingHUDRoundButton.lock()) button->setSelected(false);
}

void HomeViewController::downloadFailed_response_error(const kit::HttpRequest*,
                                                       const kit::HttpResponse*,
                                                       const kit::HttpError*) {
    if (auto button = loadingHUDRoundButton.lock()) button->setSelected(false);
}

void HomeViewController::startRemoteControlTiming() {}

void HomeViewController::registPushCIDToServer() {}
