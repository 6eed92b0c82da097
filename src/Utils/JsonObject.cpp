/*
 * Rejects any value that is not a JSON object by raising JsonError.
 */
#include "Utils/JsonObject.h"

#include "ESS/Throw.h"

namespace Utils {

void JsonObject::CheckType(const nlohmann::ordered_json& value) const
{
    if (!value.is_object())
        ESS_THROW(JsonError, L"Not an object.");
}

}  // namespace Utils
