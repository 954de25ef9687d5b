#pragma once
// Shared by the log-in and password tests: a side-menu container whose root is a plain screen,
// the screen under test pushed above it in the key window, the stand-in server on a clock the
// test moves, a controllable network, and an empty data folder (store and saved log-in).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/login/LoginViewController.h"
#include "account/login/TWForgotPasswordViewController.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "app/store/BXKeychain.h"
#include <sqlite3.h>

#include "app/store/DB.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/render/ViewRenderer.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/Settings.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"
#include "sim/server/StandInServer.h"

namespace logintest {

inline constexpr std::int64_t kNowSeconds = 1797243600;
inline constexpr double kReplyTimeout = 10.0;
// The demo fixture's user.
inline constexpr const char* kDemoName = "13800138000";
inline constexpr const char* kDemoPassword = "demo1234";
inline constexpr std::int32_t kDemoId = 10001;
inline constexpr const char* kCodePath = "/nubrisa/userAction/findPasswordVerificationCode";
// The code the stand-in server sends.
inline constexpr const char* kCode = "123456";

class ScreenTest : public testing::Test {
protected:
    ScreenTest() {
        RZReachabilityManager::sharedManager().monitor().setSource(network_);
        TWNetWork::sharedInstance().setDelegate(nullptr);
        NBUserModel::sharedInstance().removeAllObjects();
    }
    ~ScreenTest() override {
        TWNetWork::sharedInstance().setDelegate(nullptr);
        NBUserModel::sharedInstance().removeAllObjects();
        window_.reset();
        container_.reset();
        DB::closeDb();
    }

    void SetUp() override {
        std::string error;
        auto fixture =
            sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath(), &error);
        ASSERT_TRUE(fixture) << error;
        server_ = std::make_unique<sim::StandInServer>(*fixture, [this] { return serverMillis_; });
        ASSERT_TRUE(server_->start(0, &error)) << error;
        settings_.emplace(kit::Value{{"serverBaseURL", server_->baseURL()}});
    }

    // Starts the stand-in afresh from the demo fixture as `edit` changes it, and points the app
    // at it.
    void restartServer(const std::function<void(kit::Value& fixture)>& edit) {
        std::string error;
        auto fixture =
            sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath(), &error);
        ASSERT_TRUE(fixture) << error;
        edit(*fixture);
        settings_.reset();
        server_ = std::make_unique<sim::StandInServer>(*fixture, [this] { return serverMillis_; });
        ASSERT_TRUE(server_->start(0, &error)) << error;
        settings_.emplace(kit::Value{{"serverBaseURL", server_->baseURL()}});
    }

    // Shows `screen` above the container's root.
    void show(std::shared_ptr<kit::ViewController> screen) {
        container_ = std::make_shared<kit::SideMenuController>(home_);
        window_->setRootViewController(container_);
        window_->makeKeyAndVisible();
        env_.runFor(0);
        container_->pushViewController(std::move(screen), kit::Animated::No);
        env_.runFor(1);
    }

    bool type(const std::shared_ptr<kit::TextField>& field, const std::string& text) {
        kit::Interaction::clearText(field);
        return kit::Interaction::typeText(field, text);
    }

    // Runs until `done` holds, bounded in real time (replies come over loopback).
    void waitFor(const std::function<bool()>& done) {
        ASSERT_TRUE(env_.runUntil(done, kReplyTimeout));
    }
    // Runs until a toast shows `text`.
    void waitForToast(const std::string& text) {
        waitFor([&] {
            for (auto& shown : toastTexts()) {
                if (shown == text) return true;
            }
            return false;
        });
    }

    std::vector<std::string> toastTexts() const {
        std::vector<std::string> texts;
        for (auto& toast : kit::Toast::toastsIn(window_)) texts.push_back(toast->text());
        return texts;
    }
    std::string lastToast() const {
        auto texts = toastTexts();
        return texts.empty() ? std::string() : texts.back();
    }

    // A sys_user row as a server log-in leaves it.
    static void storeUser(std::int32_t id, const std::string& name, const std::string& password,
                          const std::string& nickName = "nick") {
        ASSERT_TRUE(
            NuBrisa::
                insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
                    id, name, Tools::md5(password), nickName, "1", "2", "3", "real", "sig", "",
                    "1990-01-01", "1", name, "car", "cn", "bj", "hd"));
    }

    static std::optional<kit::Value> record() {
        return BXKeychain::load(LoginViewController::kRecordKey);
    }

    std::string serverPassword(std::int32_t id) const {
        const kit::Value state = server_->state();
        for (const auto& user : state["users"]) {
            if (kit::intValue(user["userId"]) == id) return user["password"].get<std::string>();
        }
        return {};
    }

    void writePicture(const char* name) {
        window_->layoutIfNeeded();
        ASSERT_TRUE(kit::ViewRenderer::writePNG(*window_, 2,
                                                std::string(NB_TEST_OUTPUT_DIR "/") + name));
    }

    // First member: every object below may schedule work on the manual clock.
    kit::TaskEnvironment env_{kit::TimePoint(std::chrono::seconds(kNowSeconds))};
    kit::ScopedDataFolder sandbox_;
    std::shared_ptr<kit::ManualReachabilitySource> network_ =
        std::make_shared<kit::ManualReachabilitySource>(
            kit::Reachability::Status::ReachableViaWiFi);
    std::int64_t serverMillis_ = kNowSeconds * 1000;
    std::unique_ptr<sim::StandInServer> server_;
    std::optional<kit::ScopedSettings> settings_;
    std::shared_ptr<kit::ViewController> home_ = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::SideMenuController> container_;
    std::shared_ptr<kit::Window> window_ = std::make_shared<kit::Window>();
};

// The password recovery shown above the container's root.
class RecoveryScreenTest : public ScreenTest {
protected:
    void showRecovery() {
        screen_ = std::make_shared<TWForgotPasswordViewController>();
        show(screen_);
    }
    void fill(const std::string& name, const std::string& code, const std::string& password,
              const std::string& again) {
        ASSERT_TRUE(type(screen_->userName, name));
        ASSERT_TRUE(type(screen_->verificationCode, code));
        ASSERT_TRUE(type(screen_->passWord, password));
        ASSERT_TRUE(type(screen_->rePassWord, again));
    }
    // Asks for a code and waits for its reply.
    void requestCode(const std::string& name) {
        const auto before = server_->requests(kCodePath).size();
        ASSERT_TRUE(type(screen_->userName, name));
        ASSERT_TRUE(kit::Interaction::tap(screen_->verificationCodeBtn));
        waitFor([&] { return screen_->rootDict() && server_->requests(kCodePath).size() > before; });
    }
    std::string buttonTitle() const {
        return screen_->verificationCodeBtn->title(kit::ControlState::Normal).value_or("");
    }

    std::shared_ptr<TWForgotPasswordViewController> screen_;
};

}  // namespace logintest
