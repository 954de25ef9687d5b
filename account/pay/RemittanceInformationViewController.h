#pragma once
// The remittance details of an order: the kind of number the user holds (a remittance receipt
// number, remitType 6, or a bank card number, remitType 4), the number and the amount remitted,
// sent to the server for the maker's audit; the server's verdict shows as its "tips". The form
// moves up when the keyboard would cover it.
//
// dict is the order, as for RemittanceViewController. Main thread only.
#include <array>
#include <memory>
#include <string>

#include "account/pay/PayOrderScreen.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"

class RemittanceInformationViewController : public PayOrderScreen, public kit::TextFieldDelegate {
public:
    ~RemittanceInformationViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    void viewDidDisappear(kit::Animated animated) override;
    // Tag 0 a remittance receipt number, 1 a bank card number; any other tag none.
    void chooseAction(kit::Control& sender);
    void chooseRow(int tag);
    void uiOkButton();

    void textFieldDidBeginEditing(kit::TextField& field) override;
    bool textFieldShouldReturn(kit::TextField& field) override;
    void keyboardWillShow(const kit::Notification& notification);
    void keyboardWillHide(const kit::Notification& notification);

    // 6 a remittance receipt number, 4 a bank card number, -1 none.
    int chooseFlag = -1;

    // Outlets.
    std::shared_ptr<kit::Button> choose1, choose2;
    std::shared_ptr<kit::ImageView> chooseImage1, chooseImage2;
    std::shared_ptr<kit::Label> remittanceNoLabel;
    std::shared_ptr<kit::TextField> remittanceOrderNo;
    std::shared_ptr<kit::TextField> remittanceAmount;
    std::shared_ptr<kit::TextField> tempTextFiled;
    std::shared_ptr<kit::View> controlView;
    std::shared_ptr<kit::Button> okButton;

private:
    void layoutOutlets();
    void startKeyboardObservation();
    void handleRemitReply(const kit::Value& reply);

    std::array<payscreens::ChoiceRow, 2> rows_;
    bool observingKeyboard_ = false;
    kit::WeakPtrFactory<RemittanceInformationViewController> weakFactory_{this};
};
