/*
 * Supplies the name and value tables behind the StlCmd and DiscCause enums, plus a lookup that
 * turns a raw wire value into a readable command name. Each table is a function-local static built
 * on first use, with names and values matched by position.
 */
#include "SessTranspLayer/StlCmd.h"

namespace SessTranspLayer {

const NyMeta::EnumRawInfo& StlCmd::Table()
{
    static const char* const kNames[] = {"cmdConnect", "cmdConnected", "cmdDisc", "cmdDisconnected",
                                         "cmdPing",    "cmdPong",      "cmdData", "nonInitialize"};
    // The values equal their positions, 0 to 7, matching the enum.
    static const std::int32_t kValues[] = {0, 1, 2, 3, 4, 5, 6, 7};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 8};
    return kInfo;
}

std::string StlCmd::NameOf(std::int32_t value)
{
    StlCmd cmd;
    // If FromInt rejects the value, NameOf falls back to the number followed by "(Can`t resolve)",
    // for example "9(Can`t resolve)".
    if (cmd.FromInt(NyMeta::EnumValue{value}, false))
        return cmd.ToString();
    return std::to_string(value) + "(Can`t resolve)";
}

const NyMeta::EnumRawInfo& DiscCause::Table()
{
    static const char* const kNames[] = {"dcTranspErr", "dcWrongHeader", "dcRspTimeout", "dcDiscRemote",
                                         "dcDiscByUser"};
    static const std::int32_t kValues[] = {0, 1, 2, 3, 4};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 5};
    return kInfo;
}

}  // namespace SessTranspLayer
