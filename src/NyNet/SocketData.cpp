/*
 * Builds a SocketError from a Boost error code, turning its locale-encoded message into wide text
 * and keeping the code's value.
 */
#include "NyNet/SocketData.h"

#include "Utils/TextEncodings.h"

namespace NyNet {

SocketError::SocketError(const SocketIdBase* id, const boost::system::error_code& ec)
    : m_id(id), m_message(Utils::LocaleStringToUnicode(ec.message())), m_code(ec.value())
{
}

}  // namespace NyNet
