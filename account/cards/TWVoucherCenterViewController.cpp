/*
 * Shows the recharge centre for one vehicle as two pages in a paged scroll view: a prepaid-card
 * form and a table of the card types on sale. layoutOutlets builds the tabs and both pages, and
 * viewDidLoad then wires the tab buttons, the table and a header showing the vehicle. The OK
 * button checks both fields, sends the prepaid card for the vehicle on the label, and
 * rechargeReply turns the server's code into a toast, popping to the root only on success.
 * Selecting a table row pushes the payment screen with that row and the vehicle.
 */
#include "account/cards/TWVoucherCenterViewController.h"

#include "account/cards/CardText.h"
#include "account/cards/CardViews.h"
#include "account/cards/OnlineTableViewCell.h"
#include "account/login/PasswordScreens.h"
#include "account/pay/ChoosePayViewController.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

TWVoucherCenterViewController::TWVoucherCenterViewController() = default;
TWVoucherCenterViewController::~TWVoucherCenterViewController() = default;

// The prepaid form: the vehicle, the card's number and password, the OK button.
void TWVoucherCenterViewController::layoutPrepaidPage(const kit::Rect& frame) {
    // The page is sized by the caller's pageFrame and only becomes visible once it is added to
    // nibScrollView at the end.
    auto page = std::make_shared<kit::View>(frame);
    page->setBackgroundColor(kit::Color::clear());
    page->addSubview(cardviews::label({35, 24, 75, 37}, kit::Font::boldSystemFont(15),
                                      kit::Color::whiteColor(), "充值车辆:"));
    auto plate = std::make_shared<kit::ImageView>(kit::Rect{110, 24, 102, 37});
    plate->setImage(kit::Image::named("车牌_032.png"));
    // The label starts empty and viewWillAppear fills it from carNumberStr on every appearance.
    // uiOkButton sends this label's text as deviceName, not carNumberStr.
    carNumber = cardviews::label(plate->bounds(), kit::Font::boldSystemFont(15),
                                 kit::Color::whiteColor(), "");
    carNumber->setTextAlignment(kit::TextAlignment::Center);
    plate->addSubview(carNumber);
    page->addSubview(plate);

    cardNumber = passwordscreens::makeField(85, false);
    cardNumber->setKeyboardType(kit::KeyboardType::NumberPad);
    passWord = passwordscreens::makeField(140, true);
    passWord->setPlaceholder("请输入充值卡密码");
    okButton = passwordscreens::makeButton({35, 205, 250, 44});
    okButton->setTitle("确定");
    // The button holds only a weak pointer to the controller, so the action runs only while the
    // controller is alive.
    okButton->addTarget(weakFactory_.getWeakPtr(), &TWVoucherCenterViewController::uiOkButton,
                        kit::ControlEvent::TouchUpInside);
    page->addSubview(cardNumber);
    page->addSubview(passWord);
    page->addSubview(okButton);
    nibScrollView->addSubview(page);
}

// The online tab: the list of card types under the vehicle.
void TWVoucherCenterViewController::layoutOnlinePage(const kit::Rect& frame) {
    onlineView = std::make_shared<kit::View>(frame);
    onlineView->setBackgroundColor(kit::Color::clear());
    // The table starts at the page's own origin, not at the frame's, because it sits inside
    // onlineView.
    onLineTableView = std::make_shared<kit::TableView>(
        kit::Rect{0, 0, frame.width(), frame.height()}, kit::TableViewStyle::Plain);
    onlineView->addSubview(onLineTableView);
    nibScrollView->addSubview(onlineView);
}

void TWVoucherCenterViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    // shared_from_this requires that a shared_ptr already owns this controller when the layout
    // runs.
    auto self = std::static_pointer_cast<TWVoucherCenterViewController>(shared_from_this());
    // layoutTabs creates the tab buttons, the underline and nibScrollView, so the two page layouts
    // below must come after it.
    layoutTabs(root, NBLocalizedString("PrepaidPhoneCardtop-up"), NBLocalizedString("OnlineTop-up"),
               std::weak_ptr<kit::ScrollViewDelegate>(self));
    layoutPrepaidPage(pageFrame(0));
    layoutOnlinePage(pageFrame(1));
}

void TWVoucherCenterViewController::viewDidLoad() {
    // Every outlet used below (the tab buttons, onLineTableView, the fields) is created here.
    // Using any of them before this call would dereference a null pointer.
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    // The lambda captures the controller weakly, so the bar's back button does not keep the screen
    // alive.
    passwordscreens::installBar(*this, "充值", [weak] {
        if (auto self = weak.lock()) self->backButton();
    });

    // couponButton chooses page 0, the prepaid form, and groupbuyButton chooses page 1, the online
    // list.
    couponButton->addTarget(weak, &TWVoucherCenterViewController::couponButtonAction,
                            kit::ControlEvent::TouchUpInside);
    groupbuyButton->addTarget(weak, &TWVoucherCenterViewController::groupbuyButtonAction,
                              kit::ControlEvent::TouchUpInside);

    auto self = std::static_pointer_cast<TWVoucherCenterViewController>(shared_from_this());
    onLineTableView->setBackgroundColor(kit::Color::clear());
    onLineTableView->setScrollEnabled(false);
    onLineTableView->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
    // The table holds the controller as its data source and delegate through weak pointers only.
    onLineTableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    onLineTableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    // cellForRow casts every dequeued cell to OnlineTableViewCell. The cast holds only because
    // this factory is registered for the identifier.
    onLineTableView->registerCell(OnlineTableViewCell::kReuseIdentifier,
                                  [] { return std::make_shared<OnlineTableViewCell>(); });

    // The header is built once, with carNumberStr as it is at load time. Unlike the prepaid label
    // it is not refreshed in viewWillAppear, so the opener must set the vehicle before the view
    // loads.
    auto header =
        std::make_shared<kit::View>(kit::Rect{0, 0, view()->bounds().width(), kHeaderHeight});
    header->setBackgroundColor(kit::Color::clear());
    header->addSubview(cardviews::label({30, 12, 66, 37}, kit::Font::boldSystemFont(15),
                                        kit::Color::whiteColor(), "充值车辆:"));
    auto plate = std::make_shared<kit::ImageView>(kit::Rect{100, 12, 102, 37});
    plate->setImage(kit::Image::named("车牌_032.png"));
    auto name = cardviews::label(plate->bounds(), kit::Font::boldSystemFont(15),
                                 kit::Color::whiteColor(), carNumberStr);
    name->setTextAlignment(kit::TextAlignment::Center);
    plate->addSubview(name);
    header->addSubview(plate);
    onLineTableView->setTableHeaderView(header);

    cardNumber->setPlaceholder(NBLocalizedString("PleaseEnterYourCardNumber"));
    // The shared delegate makes the return key dismiss the keyboard in both fields.
    cardNumber->setDelegate(fieldDelegate_);
    passWord->setDelegate(fieldDelegate_);
}

void TWVoucherCenterViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
    Tools::placeHolderColorWithTextField(*cardNumber);
    Tools::placeHolderColorWithTextField(*passWord);
    // The label is refreshed on every appearance, so a new carNumberStr shows the next time the
    // screen appears.
    carNumber->setText(carNumberStr);
}

void TWVoucherCenterViewController::couponButtonAction() { chooseTab(0, kit::Animated::Yes); }

void TWVoucherCenterViewController::groupbuyButtonAction() { chooseTab(1, kit::Animated::Yes); }

void TWVoucherCenterViewController::backButton() {
    // The paged area is taken out of the view before the pop.
    nibScrollView->removeFromSuperview();
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

int TWVoucherCenterViewController::tableView_numberOfRowsInSection(kit::TableView&, int) {
    // An empty onlineArray, as when the screen is opened from the right menu, leaves the table
    // with only its header.
    return static_cast<int>(onlineArray.size());
}

std::optional<double> TWVoucherCenterViewController::tableView_heightForRowAtIndexPath(
    kit::TableView&, kit::IndexPath) {
    return kRowHeight;
}

std::shared_ptr<kit::TableViewCell> TWVoucherCenterViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<OnlineTableViewCell>(
        tableView.dequeueReusableCell(OnlineTableViewCell::kReuseIdentifier));
    // A row outside the array gets the dequeued cell back without being filled.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(onlineArray.size())) return cell;
    const kit::Value& entry = onlineArray[indexPath.row];
    cell->cardName->setText(cardtext::textOf(entry, "cardName"));
    // For example, if yuanWithCents returns "30.00", the label reads "￥30.00元".
    cell->amount->setText("￥" + cardtext::yuanWithCents(entry, "amount") + "元");
    cell->cardTitle->setText(cardtext::textOf(entry, "cardTitle"));
    return cell;
}

void TWVoucherCenterViewController::tableView_didSelectRowAtIndexPath(kit::TableView&,
                                                                      kit::IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(onlineArray.size())) return;
    auto purchase = kit::Storyboard::named("pay").instantiateAs<ChoosePayViewController>(
        "ChoosePayViewController");
    auto navigation = navigationController();
    // If the storyboard yields no payment screen, or there is no container, the tap does nothing.
    if (!purchase || !navigation) return;
    // The payment screen receives the whole row value and the vehicle before it is pushed, so its
    // view loads with both already set.
    purchase->dict = onlineArray[indexPath.row];
    purchase->carNumberStr = carNumberStr;
    navigation->pushViewController(purchase, kit::Animated::Yes);
}

void TWVoucherCenterViewController::uiOkButton() {
    // The card number is checked first, so with both fields empty only the card-number toast
    // appears.
    if (cardNumber->text().empty()) {
        kit::Toast::show(view(), NBLocalizedString("CardNumberNotNull"));
        return;
    }
    if (passWord->text().empty()) {
        kit::Toast::show(view(), NBLocalizedString("passWordIsNull"));
        return;
    }
    auto weak = weakFactory_.getWeakPtr();
    // Only a success handler is given, and it holds the controller weakly. A failed request gets
    // no handler here, and the screen stays as it is.
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("cardAction", "rechargeDevice",
                        {{"cardNumber", cardNumber->text()},
                         {"cardPassword", passWord->text()},
                         {"deviceName", carNumber->text()}}),
        [weak](const kit::Value& json) {
            if (auto self = weak.lock()) self->rechargeReply(json);
        },
        {});
}

void TWVoucherCenterViewController::rechargeReply(const kit::Value& json) {
    const std::string message = passwordscreens::replyMessage(json);
    // The server answers with a code: "1" means redeemed and "9" means a wrong number or password.
    // Any other code is a failure, and in both failure cases the typed fields are kept.
    if (message == "1") {
        // Shown over the dashboard the screen goes back to.
        auto host = passwordscreens::toastHost(*this);
        if (auto navigation = navigationController())
            navigation->popToRootViewController(kit::Animated::Yes);
        kit::Toast::show(host, NBLocalizedString("Top-upSuccess"));
    } else if (message == "9") {
        kit::Toast::show(view(), NBLocalizedString("PrepaidPhoneCardNumberOrPasswordError"));
    } else {
        kit::Toast::show(view(), NBLocalizedString("Top-upFailure"));
    }
}
