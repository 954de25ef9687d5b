#pragma once
// The text-field delegate the log-in and password screens share: editing may always begin and
// the return key makes the field give up the keyboard.
#include "kit/ui/TextField.h"

class LoginFieldDelegate : public kit::TextFieldDelegate {
public:
    bool textFieldShouldReturn(kit::TextField& field) override {
        field.resignFirstResponder();
        return true;
    }
};
