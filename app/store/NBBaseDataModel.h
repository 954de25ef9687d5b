#pragma once
// The common base of the app's data models; it adds nothing of its own.
class NBBaseDataModel {
public:
    virtual ~NBBaseDataModel() = default;

protected:
    NBBaseDataModel() = default;
    NBBaseDataModel(const NBBaseDataModel&) = default;
    NBBaseDataModel& operator=(const NBBaseDataModel&) = default;
};
