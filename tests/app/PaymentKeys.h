#pragma once
// RSA keys for the payment tests, made at test time (none is committed), in the forms the
// settings hold: Base64 DER on one line, X.509 SubjectPublicKeyInfo and PKCS #8.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "app/pay/RSASHA1Signature.h"

namespace paytest {

struct KeyPair {
    std::string publicKey;
    std::string privateKey;
};

inline KeyPair generateKeyPair() {
    KeyPair pair;
    EVP_PKEY* key = EVP_RSA_gen(1024);
    if (!key) {
        ADD_FAILURE() << "no RSA key";
        return pair;
    }
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    if (length > 0) pair.publicKey = RSASHA1Signature::base64Encode({reinterpret_cast<char*>(der), size_t(length)});
    OPENSSL_free(der);
    der = nullptr;
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    length = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
    if (length > 0) pair.privateKey = RSASHA1Signature::base64Encode({reinterpret_cast<char*>(der), size_t(length)});
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
    EVP_PKEY_free(key);
    return pair;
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
