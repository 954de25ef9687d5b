#pragma once
// The names of the app's settings (kit::Settings) for the maker's server, the share, push and
// payment services and the app store.
// The values are credentials and keys: read them where they are used, keep them in memory only,
// and never log, show or store them.
namespace appsettings {

// The base address of the maker's API: an http:// or https:// address. A run against a configured
// server does not start without a usable one.
inline constexpr const char* kServerBaseURL = "serverBaseURL";

// Share service and its platforms.
inline constexpr const char* kShareAppKey = "shareAppKey";
inline constexpr const char* kSinaWeiboAppKey = "sinaWeiboAppKey";
inline constexpr const char* kSinaWeiboAppSecret = "sinaWeiboAppSecret";
inline constexpr const char* kTencentWeiboAppKey = "tencentWeiboAppKey";
inline constexpr const char* kTencentWeiboAppSecret = "tencentWeiboAppSecret";
// The redirect address of both microblog platforms (the maker's web address).
inline constexpr const char* kMicroblogRedirectURL = "microblogRedirectURL";
inline constexpr const char* kQZoneAppId = "qzoneAppId";
inline constexpr const char* kQZoneAppKey = "qzoneAppKey";
// One id for WeChat friends and WeChat timeline.
inline constexpr const char* kWeChatAppId = "wechatAppId";

// Push service.
inline constexpr const char* kPushAppId = "pushAppId";
inline constexpr const char* kPushAppKey = "pushAppKey";
inline constexpr const char* kPushAppSecret = "pushAppSecret";

// Payment provider: the start of its app's identifier and the host word of its hand-back URL.
inline constexpr const char* kPaySourcePrefix = "paySourcePrefix";
inline constexpr const char* kPayCallbackHost = "payCallbackHost";
// The merchant: partner id ("partner"), seller account ("seller_id"), notify address.
inline constexpr const char* kPayPartner = "payPartner";
inline constexpr const char* kPaySeller = "paySeller";
inline constexpr const char* kPayNotifyURL = "payNotifyURL";
// The merchant's RSA private key (Base64 PKCS #8) and the provider's RSA public key (Base64
// X.509 SubjectPublicKeyInfo).
inline constexpr const char* kPaySigningKey = "paySigningKey";
inline constexpr const char* kPayVerificationKey = "payVerificationKey";

// The app store: the app's identifier there, the host (with a port, if any) of its lookup service,
// asked over HTTP at "/lookup?id=<identifier>", and the host of its pages, opened over HTTPS at
// "/app/id<identifier>".
inline constexpr const char* kStoreAppId = "storeAppId";
inline constexpr const char* kStoreLookupHost = "storeLookupHost";
inline constexpr const char* kStorePageHost = "storePageHost";

}  // namespace appsettings
