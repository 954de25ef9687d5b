/*
 * Turns the Base64 key texts into OpenSSL keys, accepting RSA keys only, then verifies or signs
 * over SHA-1 through OpenSSL's EVP digest calls. The decoded key bytes live in a SecretBytes that
 * wipes them once the key has been parsed from them. sign asks OpenSSL for the signature's length
 * first and then fills a buffer of that size. Both directions share base64Encode and base64Decode,
 * and the decoder removes the bytes that OpenSSL writes for padding.
 */
#include "app/pay/RSASHA1Signature.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Wipes the decoded key bytes before they are released.
struct SecretBytes {
    std::string bytes;
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Takes ownership of whatever a d2i call returned, null included, and frees a key of any other
// type, so callers only need to test for null.
Key rsaOnly(EVP_PKEY* key) {
    Key owned(key);
    if (owned && EVP_PKEY_base_id(owned.get()) != EVP_PKEY_RSA) owned.reset();
    return owned;
}

Key publicKey(std::string_view base64) {
    auto der = RSASHA1Signature::base64Decode(base64);
    // An empty or non-Base64 text gives no key, so d2i is never called on zero bytes.
    if (!der || der->empty()) return nullptr;
    SecretBytes bytes{std::move(*der)};
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.bytes.data());
    const unsigned char* start = cursor;
    // d2i_PUBKEY moves cursor past the bytes it parsed; the distance from start is compared with
    // the whole length next.
    Key key = rsaOnly(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(bytes.bytes.size())));
    // Trailing bytes mean the text was not one key.
    if (key && cursor - start != static_cast<std::ptrdiff_t>(bytes.bytes.size())) key.reset();
    return key;
}

Key privateKey(std::string_view base64) {
    auto der = RSASHA1Signature::base64Decode(base64);
    if (!der || der->empty()) return nullptr;
    SecretBytes bytes{std::move(*der)};
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.bytes.data());
    // d2i_AutoPrivateKey works out the key's format from the DER itself; unlike publicKey, the
    // bytes after the key are not compared here.
    return rsaOnly(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(bytes.bytes.size())));
}

}  // namespace

bool RSASHA1Signature::verify(std::string_view publicKeyBase64, std::string_view text,
                              std::string_view signatureBase64) {
    Key key = publicKey(publicKeyBase64);
    auto signature = base64Decode(signatureBase64);
    // A signature that decodes to no bytes answers false before any digest work.
    if (!key || !signature || signature->empty()) return false;
    DigestContext context(EVP_MD_CTX_new());
    if (!context) return false;
    // RSA keys sign with PKCS #1 v1.5 padding unless told otherwise.
    if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()) == 1;
}

std::optional<std::string> RSASHA1Signature::sign(std::string_view privateKeyBase64, std::string_view text) {
    Key key = privateKey(privateKeyBase64);
    if (!key) return std::nullopt;
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
        return std::nullopt;
    }
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    // The first call, with no buffer, only reports the largest length the signature can take, the
    // key's modulus size (256 bytes for a 2048-bit key).
    if (EVP_DigestSign(context.get(), nullptr, &length, data, text.size()) != 1) return std::nullopt;
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                       text.size()) != 1) {
        return std::nullopt;
    }
    // The second call may write fewer bytes than the first reported, and length now holds the
    // count it wrote.
    signature.resize(length);
    return base64Encode(signature);
}

std::string RSASHA1Signature::base64Encode(std::string_view bytes) {
    // Every 3 input bytes become 4 characters, rounding up, plus one byte for the NUL that
    // EVP_EncodeBlock writes: 5 bytes take 4 * ((5 + 2) / 3) + 1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // The count returned leaves out the NUL, so resizing to it drops the NUL.
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}

std::optional<std::string> RSASHA1Signature::base64Decode(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        compact.push_back(c);
    }
    // EVP_DecodeBlock takes whole 4-character groups only; an empty text is refused here as well.
    if (compact.empty() || compact.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // EVP_DecodeBlock gives 3 bytes for each group, even for a last group padded with '=', so the
    // padding is counted and taken off: an 8-character text ending in "==" decodes to 6 bytes, of
    // which 4 are kept.
    if (compact.back() == '=') ++padding;
    if (compact.size() > 1 && compact[compact.size() - 2] == '=') ++padding;
    std::string out(compact.size() / 4 * 3, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(compact.data()),
                                  static_cast<int>(compact.size()));
    // A negative count means a character outside the Base64 alphabet.
    if (written < 0 || static_cast<size_t>(written) < padding) return std::nullopt;
    out.resize(static_cast<size_t>(written) - padding);
    return out;
}
