#pragma once
// RSA signatures with SHA-1 and PKCS #1 v1.5 padding over the UTF-8 bytes of a text, the scheme
// the payment provider uses both ways: the merchant signs the order text, the provider signs the
// result it hands back. Signatures travel as Base64 text. Keys are Base64 DER texts on one line
// (the provider's public key as an X.509 SubjectPublicKeyInfo, the merchant's private key as
// PKCS #8), as the settings hold them; they are decoded in memory and never written anywhere.
// Nothing here logs a key, a text or a signature.
#include <optional>
#include <string>
#include <string_view>

class RSASHA1Signature {
public:
    RSASHA1Signature() = delete;

    // True only when `signatureBase64` is a valid signature of `text` under `publicKeyBase64`;
    // a key or signature that cannot be decoded, or a key that is not RSA, answers false.
    static bool verify(std::string_view publicKeyBase64, std::string_view text,
                       std::string_view signatureBase64);

    // The Base64 signature of `text` under `privateKeyBase64`; none when the key is unusable.
    static std::optional<std::string> sign(std::string_view privateKeyBase64, std::string_view text);

    // Base64 (standard alphabet, padded, no line breaks).
    static std::string base64Encode(std::string_view bytes);
    // None for text that is not Base64; blanks and line breaks are skipped.
    static std::optional<std::string> base64Decode(std::string_view text);
};
