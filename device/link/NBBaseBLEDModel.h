#pragma once
// Common base of the device-side data models.

class NBBaseBLEDModel {
public:
    // Kind of link the model describes; nothing in the app reads or writes it yet.
    int connType = 0;
};
