#pragma once
// The storyboard "pay":
//
//   "ChoosePayViewController"          buying one service card for one vehicle
//   "ChoosePayViewController1"         paying an order that is still open
//   "NetworkingfailureViewController"  the page shown when the network cannot be reached
//   "PaidOrderDetailsViewController"   the details of a paid order
//
// Main thread only; registering again replaces the scenes.
void registerPayStoryboard();
