#pragma once
// The storyboard "pay":
//
//   "ChoosePayViewController"          buying one service card for one vehicle
//   "ChoosePayViewController1"         paying an order that is still open
//   "RemittanceViewController"             the bank-remittance summary of an order
//   "RemittanceInformationViewController"  the remittance details sent for the maker's audit
//   "PaySucceedViewController"         the recharge the server accepted after a payment
//   "PayFailureViewController"         a recharge the server did not accept
//   "NetworkingfailureViewController"  the page shown when the network cannot be reached
//   "PaidOrderDetailsViewController"   the details of a paid order
//
// Main thread only; registering again replaces the scenes.
void registerPayStoryboard();
