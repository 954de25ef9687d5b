#include "app/store/NBSavedLogIn.h"

#include <exception>

#include "app/store/BXKeychain.h"
#include "app/store/NBUserModel.h"
#include "kit/core/Log.h"

std::optional<NuBrisa> NBSavedLogIn::userRow() {
    // A log-out that could not remove the record has ended it for this run.
    if (NBUserModel::sharedInstance().isSavedLogInDisowned()) return std::nullopt;
    try {
        const auto record = BXKeychain::load(kRecordKey);
        if (!record || !record->is_object()) return std::nullopt;
        const kit::Value* name = kit::lookup(*record, kNameKey);
        const kit::Value* password = kit::lookup(*record, kPasswordKey);
        if (!name || !name->is_string() || !password || !password->is_string()) {
            return std::nullopt;
        }
        return NuBrisa::fandloginName(name->get_ref<const std::string&>());
    } catch (const std::exception& error) {
        // The record's content is never logged, only that the test failed.
        kit::logf("保存的登录信息无法读取: %s", error.what());
        return std::nullopt;
    }
}
