#include "net/JsonMembers.h"

#include <cmath>
#include <climits>

#include "base/PathUtil.h"

namespace {

// Replies are parsed on the network library's threads; cJSON recurses once per
// nesting level, so deeply nested text is refused before it reaches the parser.
constexpr int kMaxJsonNesting = 32;

bool NestingWithinLimit(const char* text, size_t length) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonNesting) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

const cJSON* Member(const cJSON* object, const char* key, bool caseSensitive) {
    if (object == nullptr || key == nullptr || !cJSON_IsObject(object)) return nullptr;
    return caseSensitive ? cJSON_GetObjectItemCaseSensitive(object, key) : cJSON_GetObjectItem(object, key);
}

}  // namespace

JsonPtr ParseJsonReply(const char* body, size_t length) {
    if (body == nullptr || length == 0 || length > kMaxJsonReplyBytes) return nullptr;
    if (!NestingWithinLimit(body, length)) return nullptr;
    // The first complete value is the reply; text after it (a warning some
    // servers append) is ignored, as the service's clients have always done.
    return JsonPtr(cJSON_ParseWithLengthOpts(body, length, nullptr, 0));
}

int JsonInt(const cJSON* object, const char* key, int defaultValue) {
    const cJSON* item = Member(object, key, false);
    if (item == nullptr || !cJSON_IsNumber(item)) return defaultValue;
    double value = item->valuedouble;
    if (std::isnan(value)) return defaultValue;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

std::string JsonString(const cJSON* object, const char* key, const std::string& defaultValue) {
    const cJSON* item = Member(object, key, false);
    if (item == nullptr || !cJSON_IsString(item) || item->valuestring == nullptr) return defaultValue;
    return item->valuestring;
}

std::wstring JsonStringW(const cJSON* object, const char* key) {
    const cJSON* item = Member(object, key, true);
    if (item == nullptr || !cJSON_IsString(item) || item->valuestring == nullptr) return std::wstring();
    return text::FromUtf8(item->valuestring);
}

const cJSON* JsonObject(const cJSON* object, const char* key) {
    const cJSON* item = Member(object, key, false);
    return item != nullptr && cJSON_IsObject(item) ? item : nullptr;
}
