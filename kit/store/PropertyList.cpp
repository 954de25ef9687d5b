#include "kit/store/PropertyList.h"

#include <plist/plist.h>

#include "kit/core/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

namespace kit {

namespace {

constexpr int kMaxDepth = 512;

// Seconds from 1970-01-01 to 2001-01-01, the origin of property-list dates.
constexpr long long kReferenceDateOffset = 978307200;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

void setError(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
}

std::string dateText(plist_t node) {
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    std::time_t instant = static_cast<std::time_t>(kReferenceDateOffset + seconds);
    std::tm parts{};
    gmtime_r(&instant, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

std::optional<Value> toValue(plist_t node, int depth, std::string* error) {
    if (depth > kMaxDepth) {
        setError(error, "nested too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            // The node keeps 64 bits; negative integers are stored in two's complement.
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            return Value(static_cast<int64_t>(bits));
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Value(number);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            std::string value(text ? text : "", text ? length : 0);
            if (!isValidUtf8(value)) {
                setError(error, "a text is not valid UTF-8");
                return std::nullopt;
            }
            return Value(std::move(value));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            Value::binary_t::container_type content;
            if (bytes) content.assign(bytes, bytes + length);
            return Value::binary(std::move(content));
        }
        case PLIST_DATE:
            return Value(dateText(node));
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return Value::object({{"CF$UID", uid}});
        }
        case PLIST_ARRAY: {
            Value array = Value::array();
            uint32_t count = plist_array_get_size(node);
            for (uint32_t i = 0; i < count; ++i) {
                auto element = toValue(plist_array_get_item(node, i), depth + 1, error);
                if (!element) return std::nullopt;
                array.push_back(std::move(*element));
            }
            return array;
        }
        case PLIST_DICT: {
            Value dict = Value::object();
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
            for (;;) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &rawKey, &item);
                std::unique_ptr<char, decltype(&std::free)> keyOwner(rawKey, &std::free);
                if (!item) break;
                std::string key = rawKey ? rawKey : "";
                if (!isValidUtf8(key)) {
                    setError(error, "a dictionary key is not valid UTF-8");
                    return std::nullopt;
                }
                auto element = toValue(item, depth + 1, error);
                if (!element) return std::nullopt;
                dict[key] = std::move(*element);
            }
            return dict;
        }
        default:
            setError(error, "unsupported element");
            return std::nullopt;
    }
}

PlistPtr toNode(const Value& value, int depth, std::string* error) {
    if (depth > kMaxDepth) {
        setError(error, "nested too deeply");
        return nullptr;
    }
    switch (value.type()) {
        case Value::value_t::boolean:
            return PlistPtr(plist_new_bool(value.get<bool>() ? 1 : 0));
        case Value::value_t::number_integer:
            return PlistPtr(plist_new_uint(static_cast<uint64_t>(value.get<int64_t>())));
        case Value::value_t::number_unsigned: {
            auto number = value.get<uint64_t>();
            if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                setError(error, "integer beyond the signed 64-bit range");
                return nullptr;
            }
            return PlistPtr(plist_new_uint(number));
        }
        case Value::value_t::number_float:
            return PlistPtr(plist_new_real(value.get<double>()));
        case Value::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (text.find('\0') != std::string::npos) {
                setError(error, "a text holds a NUL character");
                return nullptr;
            }
            return PlistPtr(plist_new_string(text.c_str()));
        }
        case Value::value_t::binary: {
            const auto& bytes = value.get_binary();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case Value::value_t::array: {
            PlistPtr array(plist_new_array());
            for (const auto& element : value) {
                if (element.is_null()) continue;
                PlistPtr child = toNode(element, depth + 1, error);
                if (!child) return nullptr;
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case Value::value_t::object: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, element] : value.items()) {
                if (element.is_null()) continue;
                if (key.find('\0') != std::string::npos) {
                    setError(error, "a dictionary key holds a NUL character");
                    return nullptr;
                }
                PlistPtr child = toNode(element, depth + 1, error);
                if (!child) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), child.release());
            }
            return dict;
        }
        case Value::value_t::null:
            setError(error, "null has no property-list form");
            return nullptr;
        default:
            setError(error, "value has no property-list form");
            return nullptr;
    }
}

}  // namespace

std::optional<Value> PropertyList::parse(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "empty data");
        return std::nullopt;
    }
    if (bytes.size() >= std::numeric_limits<uint32_t>::max()) {
        setError(error, "too large");
        return std::nullopt;
    }
    // The XML reader expects a terminated buffer; a copy gives it one.
    std::string buffer(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    plist_t raw = nullptr;
    plist_from_memory(buffer.data(), static_cast<uint32_t>(buffer.size()), &raw);
    PlistPtr root(raw);
    if (!root) {
        setError(error, "not a property list");
        return std::nullopt;
    }
    return toValue(root.get(), 0, error);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, std::string* error) {
    std::error_code readError;
    auto bytes = Files::readAll(path, readError);
    if (!bytes) {
        setError(error, path.string() + ": " + readError.message());
        return std::nullopt;
    }
    std::string reason;
    auto value = parse(*bytes, &reason);
    if (!value) setError(error, path.string() + ": " + reason);
    return value;
}

std::optional<std::string> PropertyList::toXml(const Value& value, std::string* error) {
    PlistPtr root = toNode(value, 0, error);
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) {
        setError(error, "could not be encoded");
        return std::nullopt;
    }
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

std::optional<Bytes> PropertyList::toBinary(const Value& value, std::string* error) {
    PlistPtr root = toNode(value, 0, error);
    if (!root) return std::nullopt;
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &binary, &length);
    if (!binary) {
        setError(error, "could not be encoded");
        return std::nullopt;
    }
    Bytes bytes(binary, binary + length);
    plist_to_bin_free(binary);
    return bytes;
}

bool PropertyList::writeFile(const Value& value, const std::filesystem::path& path, std::string* error) {
    auto xml = toXml(value, error);
    if (!xml) return false;
    std::error_code writeError;
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size());
    if (!Files::writeAtomically(path, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                writeError)) {
        setError(error, path.string() + ": " + writeError.message());
        return false;
    }
    return true;
}

}  // namespace kit
