#pragma once
// The request line a caller sends after "GET" (a file request for an upload) or "SEND" (a pushed
// connection for a download): the user name, one blank, a double quote, the file name, a double
// quote, one blank, then the number. The file name runs to the last double quote of the text.
#include <cstdint>
#include <string>
#include <string_view>

enum class TransferRequestKind { kGet, kSend };

struct TransferRequest {
    std::string user;
    // The name of a shared file exactly as the caller wrote it ("\"-separated): a key to look
    // up among the shared files, never a path to open.
    std::string fileName;
    // GET: the byte offset; SEND: the caller's number.
    uint64_t number = 0;
    // GET "M": the caller asks for range records instead of an offset.
    bool multiRange = false;
};

struct TransferRequestParse {
    enum Outcome { kDone, kNeedMore, kFailed };
    Outcome outcome = kNeedMore;
    // On failure: the number of the reason "Error negotiating %d" (382 to 386 for GET, 386 to 390
    // for SEND).
    int reason = 0;
    TransferRequest request;
};

// Parses the text read so far. A check that needs a byte the text does not have yet asks for
// more unless the text is complete (the request can grow no longer); a check that fails on a
// byte present fails at once. The number is an unsigned decimal ending at the first non-digit,
// kept at the largest value when it is longer.
TransferRequestParse ParseTransferRequest(TransferRequestKind kind, std::string_view text,
                                          bool complete);
