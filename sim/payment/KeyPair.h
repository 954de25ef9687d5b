#pragma once
// A fresh 1024-bit RSA key pair in the forms the payment settings hold: Base64 DER on one line,
// X.509 SubjectPublicKeyInfo for the public half and PKCS #8 for the private half. Keys are made
// in memory when needed; none is ever written or committed.
#include <optional>
#include <string>

namespace sim {

struct KeyPair {
    std::string publicKey;
    std::string privateKey;
};

// None when OpenSSL cannot make or encode the key.
std::optional<KeyPair> makeKeyPair();

}  // namespace sim
