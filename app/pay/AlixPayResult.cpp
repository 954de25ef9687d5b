/*
 * Reads the provider's hand-back JSON and splits its result text into the signed part, the
 * signature type and the signature, so that the signature can be checked against exactly the text
 * that was signed.
 */
#include "app/pay/AlixPayResult.h"

#include "kit/core/Value.h"

namespace {

std::string unquoted(std::string_view text) {
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::optional<AlixPayResult> AlixPayResult::parse(std::string_view text) {
    // Parsed without exceptions, so any text that is not an object with a "memo" object and a
    // string or number "ResultStatus" answers none; a missing status message or result text only
    // leaves that field empty.
    kit::Value root = kit::Value::parse(text, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const kit::Value* memo = kit::lookup(root, "memo");
    if (!memo || !memo->is_object()) return std::nullopt;
    const kit::Value* status = kit::lookup(*memo, "ResultStatus");
    if (!status || !(status->is_string() || status->is_number())) return std::nullopt;

    AlixPayResult result;
    result.statusCode = kit::intValue(*status);
    result.statusMessage = kit::lookup(*memo, "memo") && kit::lookup(*memo, "memo")->is_string()
                               ? kit::lookup(*memo, "memo")->get<std::string>()
                               : std::string();
    const kit::Value* signedResult = kit::lookup(*memo, "result");
    std::string full = signedResult && signedResult->is_string() ? signedResult->get<std::string>() : "";

    static constexpr std::string_view kSignType = "&sign_type=";
    static constexpr std::string_view kSign = "&sign=";
    // The last "&sign_type=" and the last "&sign=" split the text: a=1&sign_type="RSA"&sign="XY"
    // gives "a=1", "RSA" and "XY"; when either is missing or "&sign=" comes first, the whole text
    // is the result string and both sign fields stay empty.
    size_t typeAt = full.rfind(kSignType);
    size_t signAt = full.rfind(kSign);
    if (typeAt == std::string::npos || signAt == std::string::npos || signAt < typeAt) {
        result.resultString = full;
        return result;
    }
    result.resultString = full.substr(0, typeAt);
    result.signType = unquoted(std::string_view(full).substr(typeAt + kSignType.size(),
                                                             signAt - typeAt - kSignType.size()));
    result.signString = unquoted(std::string_view(full).substr(signAt + kSign.size()));
    return result;
}
