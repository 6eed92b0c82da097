#pragma once

#include "ESS/Assert.h"
#include "ESS/Exception.h"
#include "Platform/Base/TypeName.h"
#include "Utils/IBasicInterface.h"
#include "Utils/TextEncodings.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace Utils {

// A result that is either success or a shared, immutable error. A caller tests IsOk() and, on
// failure, has Err() throw the result's exception or raise the assertion.
class ResultBase {
public:
    class IError : public IBasicInterface {
    public:
        // "UResult<" type ">: " error text [" '" message "'"] [" @ " location].
        virtual std::wstring Description() const = 0;
        // The error value's own text.
        virtual std::wstring ToString() const = 0;
        // Fatal assertion "Failed result" [" '" message "'"] "\n" Description().
        [[noreturn]] virtual void RaiseAssertion(const ESS::CppLocation& location,
                                                 const std::wstring& message) const = 0;
        // Throws the result type's exception with the same text.
        [[noreturn]] virtual void Throw(const ESS::CppLocation& location, const std::wstring& message) const = 0;
    };

    bool IsOk() const { return !m_error; }

    // Asserts "m_error": only a failed result has an error.
    const IError& Err() const;

protected:
    ResultBase() = default;
    explicit ResultBase(std::shared_ptr<const IError> error) : m_error(std::move(error)) {}

    std::shared_ptr<const IError> m_error;
};

// Base of every result exception; keeps the error alive after its result is gone.
class ResultException : public ESS::Exception {
public:
    ResultException(const std::wstring& message, const ESS::CppLocation& location,
                    std::shared_ptr<const ResultBase::IError> error)
        : ESS::Exception(message, location), m_error(std::move(error))
    {
    }

    const ResultBase::IError& Error() const { return *m_error; }

private:
    std::shared_ptr<const ResultBase::IError> m_error;
};

namespace detail {

// "Failed result" [" '" message "'"] "\n" description.
std::wstring FailedResultText(const std::wstring& message, const std::wstring& description);

// "UResult<" typeName ">: " text [" '" message "'"] [" @ " location].
std::wstring ResultDescription(const std::string& typeName, const std::wstring& text, const std::wstring& message,
                               const ESS::CppLocation& location);

}  // namespace detail

// Result over an error type E with a ToString() const returning wide text. Flag tells apart
// instances over the same E.
template <class E, int Flag>
class Result : public ResultBase {
public:
    class Exception : public ResultException {
    public:
        Exception(const std::wstring& message, const ESS::CppLocation& location,
                  std::shared_ptr<const ResultBase::IError> error, E value)
            : ResultException(message, location, std::move(error)), m_value(std::move(value))
        {
        }

        const E& Value() const { return m_value; }

    private:
        E m_value;
    };

    class ErrorImpl final : public ResultBase::IError, public std::enable_shared_from_this<ErrorImpl> {
    public:
        ErrorImpl(E value, std::wstring message, const ESS::CppLocation& location)
            : m_value(std::move(value)), m_message(std::move(message)), m_location(location)
        {
        }

        const E& Value() const { return m_value; }

        std::wstring Description() const override
        {
            return detail::ResultDescription(Platform::RawTypeName<E>(), ToString(), m_message, m_location);
        }

        std::wstring ToString() const override { return m_value.ToString(); }

        [[noreturn]] void RaiseAssertion(const ESS::CppLocation& location, const std::wstring& message) const override
        {
            ESS::RaiseAssertion(detail::FailedResultText(message, Description()), location, true);
            std::abort();
        }

        [[noreturn]] void Throw(const ESS::CppLocation& location, const std::wstring& message) const override
        {
            ESS::DoThrow(Exception(detail::FailedResultText(message, Description()), location,
                                   this->shared_from_this(), m_value));
        }

    private:
        E m_value;
        std::wstring m_message;
        ESS::CppLocation m_location;
    };

    // Success.
    Result() = default;

    // Failure with the error value, the failing call's name (may be empty) and where it failed.
    Result(E value, const std::wstring& message, const ESS::CppLocation& location)
        : ResultBase(std::make_shared<ErrorImpl>(std::move(value), message, location))
    {
    }
};

}  // namespace Utils
