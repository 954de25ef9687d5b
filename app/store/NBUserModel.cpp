#include "app/store/NBUserModel.h"

NBUserModel& NBUserModel::sharedInstance() {
    // Made once, on first use (the language guarantees the once-only guard), and never destroyed,
    // so that code running at exit can still reach it.
    static NBUserModel* instance = new NBUserModel();
    return *instance;
}

void NBUserModel::loadUserModelFromNuBrisa(const std::optional<NuBrisa>& row) {
    if (row) {
        login_nameString_ = row->login_name;
        phoneNumberString_ = row->phone_number;
        passwordString_ = row->password;
    } else {
        login_nameString_.reset();
        phoneNumberString_.reset();
        passwordString_.reset();
    }
    userIDString_ = std::to_string(row ? row->user_id : 0);
    userCarModel_ = std::make_shared<NBCarModel>();
}

void NBUserModel::removeAllObjects() {
    login_nameString_.reset();
    phoneNumberString_.reset();
    passwordString_.reset();
    userIDString_.reset();
    userCarModel_ = std::make_shared<NBCarModel>();
    userCarListArray_.reset();
    unsavedLogIn_ = false;
    savedLogInDisowned_ = false;
}
