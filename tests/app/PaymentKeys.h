#pragma once
// RSA keys for the payment tests, made at test time (none is committed), in the forms the
// settings hold: Base64 DER on one line, X.509 SubjectPublicKeyInfo and PKCS #8.
#include <gtest/gtest.h>

#include "sim/payment/KeyPair.h"

namespace paytest {

using KeyPair = sim::KeyPair;

inline KeyPair generateKeyPair() {
    auto pair = sim::makeKeyPair();
    if (!pair) {
        ADD_FAILURE() << "no RSA key";
        return {};
    }
    return *pair;
}

// Made once per test program; 1024-bit keys take a moment.
inline const KeyPair& providerKeys() {
    static const KeyPair keys = generateKeyPair();
    return keys;
}
inline const KeyPair& otherKeys() {
    static const KeyPair keys = generateKeyPair();
    return keys;
}

}  // namespace paytest
