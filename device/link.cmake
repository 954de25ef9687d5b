# The purifier link over Bluetooth LE.
