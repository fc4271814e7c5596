/*
 * Prints the five transfer calls as "net" lines and does nothing more. No state is kept and no
 * reply is made, so whatever follows a request has to come from the test.
 */
#include "node/ScriptNetwork.h"

#include <cstdio>

namespace node {

void CScriptNetwork::RequestDownload(std::string_view network, std::string_view user,
                                     std::string_view file, int argument) {
    // The number goes before the file, so the file stays the last field; it is signed, and -1
    // prints as "-1".
    m_shell.Print({"net", "request", std::string(network), std::string(user),
                   std::to_string(argument), std::string(file)});
}

void CScriptNetwork::RequestPush(std::string_view network, std::string_view user,
                                 std::string_view file) {
    m_shell.Print({"net", "push", std::string(network), std::string(user), std::string(file)});
}

void CScriptNetwork::AcceptUpload(std::string_view network, std::string_view user,
                                  std::string_view file) {
    m_shell.Print({"net", "accept", std::string(network), std::string(user), std::string(file)});
}

void CScriptNetwork::ReportUploadQueued(std::string_view network, std::string_view user,
                                        std::string_view file, int position) {
    m_shell.Print({"net", "queued", std::string(network), std::string(user),
                   std::to_string(position), std::string(file)});
}

void CScriptNetwork::RefuseUpload(std::string_view network, std::string_view user,
                                  std::string_view file, uint32_t code) {
    // Room enough: "0x", at most eight digits and the terminator take 11 bytes. Code 255 prints as
    // "0xff".
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    m_shell.Print(
        {"net", "refuse", std::string(network), std::string(user), hex, std::string(file)});
}

}  // namespace node
