#pragma once
// The logged-in user and the vehicle list: one instance for the process (sharedInstance; no
// other can be made). Touch it on the main thread only.
//
// State:
// - process start: every text none, no vehicle (userCarModel nullptr), no vehicle list;
// - after loadUserModelFromNuBrisa(row): the four texts from the row and a new, empty vehicle;
//   the vehicle list is left as it was;
// - after removeAllObjects(): the four texts none, a new, empty vehicle, no vehicle list.
// A log-in that the phone could not save (its storage could not be written) is marked unsaved:
// it holds for this run alone, and the saved log-in checks take such a user as logged in.
// removeAllObjects() ends it; loading a row keeps the mark as it is.
// "No vehicle list" (none) and an empty list are different states.
//
// Vehicle-list entries are kit::Value dictionaries: either the server's service records as the
// vehicle-list reply gives them, or entries built from the store's device rows with every
// value a text. Readers use the keys alone.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/store/NBBaseDataModel.h"
#include "app/store/NBCarModel.h"
#include "app/store/NuBrisa.h"
#include "kit/core/Value.h"

class NBUserModel : public NBBaseDataModel {
public:
    using CarList = std::vector<kit::Value>;

    static NBUserModel& sharedInstance();

    NBUserModel(const NBUserModel&) = delete;
    NBUserModel& operator=(const NBUserModel&) = delete;

    // Takes the user from a sys_user row: login name, phone number, password column and the user
    // id as decimal text ("0" from the empty row or from no row at all); the chosen vehicle
    // becomes a new, empty one.
    void loadUserModelFromNuBrisa(const std::optional<NuBrisa>& row);
    // Forgets the user (log-out).
    void removeAllObjects();

    // The user's id as decimal text; sent as "userId" with the server requests.
    const std::optional<std::string>& userIDString() const { return userIDString_; }
    void setUserIDString(std::optional<std::string> value) { userIDString_ = std::move(value); }

    const std::optional<std::string>& login_nameString() const { return login_nameString_; }
    void setLogin_nameString(std::optional<std::string> value) {
        login_nameString_ = std::move(value);
    }

    const std::optional<std::string>& phoneNumberString() const { return phoneNumberString_; }
    void setPhoneNumberString(std::optional<std::string> value) {
        phoneNumberString_ = std::move(value);
    }

    // The row's password column as the store keeps it (its MD5 text).
    const std::optional<std::string>& passwordString() const { return passwordString_; }
    void setPasswordString(std::optional<std::string> value) { passwordString_ = std::move(value); }

    // The chosen vehicle; nullptr until a user is loaded.
    const std::shared_ptr<NBCarModel>& userCarModel() const { return userCarModel_; }
    void setUserCarModel(std::shared_ptr<NBCarModel> value) { userCarModel_ = std::move(value); }

    const std::optional<CarList>& userCarListArray() const { return userCarListArray_; }
    void setUserCarListArray(std::optional<CarList> value) { userCarListArray_ = std::move(value); }

    // Whether the logged-in user lives in memory only, its log-in not saved on the phone.
    bool isUnsavedLogIn() const { return unsavedLogIn_; }
    void setUnsavedLogIn(bool value) { unsavedLogIn_ = value; }
    // Whether the saved log-in left on the phone is disowned for this run: the user logged out
    // but it could not be removed, so it must not open the account again before the next log-in.
    bool isSavedLogInDisowned() const { return savedLogInDisowned_; }
    void setSavedLogInDisowned(bool value) { savedLogInDisowned_ = value; }

private:
    NBUserModel() = default;

    std::optional<std::string> userIDString_;
    std::optional<std::string> login_nameString_;
    std::optional<std::string> phoneNumberString_;
    std::optional<std::string> passwordString_;
    std::shared_ptr<NBCarModel> userCarModel_;
    std::optional<CarList> userCarListArray_;
    bool unsavedLogIn_ = false;
    bool savedLogInDisowned_ = false;
};
