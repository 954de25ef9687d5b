#pragma once
// The payment provider's result as its app hands it back: the query of the hand-back URL, once
// its percent escapes are undone, is a JSON object
//     {"memo": {"ResultStatus": "9000", "memo": "<status message>", "result": "<result text>"}, ...}
// whose result text is the signed text followed by &sign_type="RSA"&sign="<Base64 signature>".
#include <optional>
#include <string>
#include <string_view>

class AlixPayResult {
public:
    // None when the text is not such an object.
    static std::optional<AlixPayResult> parse(std::string_view text);

    int statusCode = 0;
    std::string statusMessage;
    // The text the provider signed, and its Base64 signature (quotes removed).
    std::string resultString;
    std::string signString;
    std::string signType;
};
