/*
 * Tests the process-wide NBUserModel: loading a stored user row, clearing it, and which state
 * survives each. Every test starts from freshModel because the shared instance keeps values set by
 * earlier tests.
 */
#include <gtest/gtest.h>

#include "app/store/NBUserModel.h"

namespace {

NBUserModel& freshModel() {
    NBUserModel& model = NBUserModel::sharedInstance();
    model.removeAllObjects();
    return model;
}

// Besides the id, login name, password, nickname and phone number, every text is empty.
NuBrisa userRow(std::int32_t id) {
    return NuBrisa::
        initWithUsedID_loginName_password_niceName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
            id, "13800138000", "e14fcd72fc01736928c70c08a0328de5", "nick", "", "", "", "", "", "",
            "", "", "13900000000", "", "", "", "");
}

NBUserModel::CarList twoVehicles() {
    // The two device ids differ in type, integer 7 and text "8", and the list must compare equal
    // with both kept as given.
    return {kit::Value{{"deviceName", "A1"}, {"deviceSn", "NB-1"}, {"deviceId", 7}},
            kit::Value{{"deviceName", "B2"}, {"deviceSn", "NB-2"}, {"deviceId", "8"}}};
}

TEST(NBUserModel, OneInstanceForTheProcess) {
    NBUserModel& model = freshModel();
    model.setLogin_nameString("kept");
    EXPECT_EQ(&NBUserModel::sharedInstance(), &model);
    EXPECT_EQ(NBUserModel::sharedInstance().login_nameString(), "kept");
}

TEST(NBUserModel, LoadTakesTheRowAndForgetsTheChosenVehicleButNotTheList) {
    NBUserModel& model = freshModel();
    model.loadUserModelFromNuBrisa(userRow(1));
    model.userCarModel()->carDeviceName = "A1";
    model.userCarModel()->carType = "3";
    model.setUserCarListArray(twoVehicles());

    // Reloading puts the new id in as text, 12 becoming "12", clears the chosen vehicle's name and
    // type, and keeps the car list as set.
    model.loadUserModelFromNuBrisa(userRow(12));
    EXPECT_EQ(model.userIDString(), "12");
    EXPECT_EQ(model.login_nameString(), "13800138000");
    EXPECT_EQ(model.phoneNumberString(), "13900000000");
    EXPECT_EQ(model.passwordString(), "e14fcd72fc01736928c70c08a0328de5");
    ASSERT_NE(model.userCarModel(), nullptr);
    EXPECT_FALSE(model.userCarModel()->carDeviceName);
    EXPECT_FALSE(model.userCarModel()->carType);
    EXPECT_EQ(model.userCarListArray(), twoVehicles());
}

TEST(NBUserModel, EmptyRowOrNoRowGivesUserZeroAndNoTexts) {
    NBUserModel& model = freshModel();
    for (const std::optional<NuBrisa>& row :
         {std::optional<NuBrisa>(NuBrisa()), std::optional<NuBrisa>()}) {
        model.loadUserModelFromNuBrisa(userRow(12));
        model.loadUserModelFromNuBrisa(row);
        // A default row and no row both give the id text "0" with the other texts absent, unlike
        // removeAllObjects below, which leaves the id absent too.
        EXPECT_EQ(model.userIDString(), "0");
        EXPECT_FALSE(model.login_nameString());
        EXPECT_FALSE(model.phoneNumberString());
        EXPECT_FALSE(model.passwordString());
        ASSERT_NE(model.userCarModel(), nullptr);
        EXPECT_FALSE(model.userCarModel()->carDeviceName);
    }
}

TEST(NBUserModel, RemoveAllObjectsDropsTheListRatherThanEmptyingIt) {
    NBUserModel& model = freshModel();
    model.loadUserModelFromNuBrisa(userRow(12));
    model.userCarModel()->carDeviceName = "A1";
    model.setUserCarListArray(NBUserModel::CarList{});
    ASSERT_TRUE(model.userCarListArray());  // an empty list is a list

    model.removeAllObjects();
    EXPECT_FALSE(model.userIDString());
    EXPECT_FALSE(model.login_nameString());
    EXPECT_FALSE(model.phoneNumberString());
    EXPECT_FALSE(model.passwordString());
    // Absent rather than empty: the list set just before was empty but present, and
    // removeAllObjects drops it.
    EXPECT_FALSE(model.userCarListArray());
    // The car model object is kept; only its fields are cleared.
    ASSERT_NE(model.userCarModel(), nullptr);
    EXPECT_FALSE(model.userCarModel()->carDeviceName);
}

}  // namespace
