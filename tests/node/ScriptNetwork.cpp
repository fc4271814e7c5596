#include "node/ScriptNetwork.h"

namespace node {

void CScriptNetwork::RequestDownload(std::string_view network, std::string_view user,
                                     std::string_view file, int argument) {
    m_shell.Print({"net", "request", std::string(network), std::string(user),
                   std::to_string(argument), std::string(file)});
}

void CScriptNetwork::RequestPush(std::string_view network, std::string_view user,
                                 std::string_view file) {
    m_shell.Print({"net", "push", std::string(network), std::string(user), std::string(file)});
}

}  // namespace node
