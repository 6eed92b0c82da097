#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "ESS/Exception.h"

namespace Utils {

// The error of JsonObject.
class JsonError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// A JSON value of a configuration Json (members kept in insertion order).
template <class Json>
class JsonData {
public:
    const Json& Value() const { return m_value; }
    // The value as compact JSON text (UTF-8).
    std::string Write() const { return m_value.dump(); }

protected:
    explicit JsonData(Json value) : m_value(std::move(value)) {}
    ~JsonData() = default;

    Json m_value;
};

template <class Json>
class JsonObjectImpl : public JsonData<Json> {
public:
    // Adds (or replaces) a member; the value must be of a kind the configuration knows.
    template <class T>
    void Add(const std::string& name, T&& value)
    {
        this->m_value[name] = std::forward<T>(value);
    }

protected:
    JsonObjectImpl() : JsonData<Json>(Json::object()) {}
    ~JsonObjectImpl() = default;
};

// A JSON object under construction whose members keep their insertion order.
class JsonObject : public JsonObjectImpl<nlohmann::ordered_json> {
public:
    JsonObject() = default;
    virtual ~JsonObject() = default;

    // Raises JsonError "Not an object." when value is not a JSON object.
    virtual void CheckType(const nlohmann::ordered_json& value) const;
};

}  // namespace Utils
