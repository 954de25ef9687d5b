/*
 * Makes an RSA key with OpenSSL and returns its public half as Base64 of DER SubjectPublicKeyInfo
 * and its private half as Base64 of DER PKCS #8, or none if either encoding comes out empty.
 */
#include "sim/payment/KeyPair.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "app/pay/RSASHA1Signature.h"

namespace sim {

namespace {

// Takes ownership of the OpenSSL-allocated DER buffer and frees it on every path; a non-positive
// length from a failed encoding gives an empty string.
std::string base64Der(unsigned char* der, int length) {
    std::string text;
    if (length > 0) {
        text = RSASHA1Signature::base64Encode(
            {reinterpret_cast<char*>(der), static_cast<std::size_t>(length)});
    }
    OPENSSL_free(der);
    return text;
}

}  // namespace

std::optional<KeyPair> makeKeyPair() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    if (!key) return std::nullopt;
    KeyPair pair;
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    pair.publicKey = base64Der(der, length);
    // The buffer was freed in base64Der, and a null pointer makes i2d allocate a new one for the
    // private half.
    der = nullptr;
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    length = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
    pair.privateKey = base64Der(der, length);
    PKCS8_PRIV_KEY_INFO_free(info);
    EVP_PKEY_free(key);
    if (pair.publicKey.empty() || pair.privateKey.empty()) return std::nullopt;
    return pair;
}

}  // namespace sim
