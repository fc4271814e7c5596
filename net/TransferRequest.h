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
    // kNeedMore: the text as it stands already gives an answer (a request whose number may still
    // grow, or a failure that a later double quote could undo); parsed as complete it gives that
    // answer. False when the text simply ends too early.
    bool answersWhenComplete = false;
    TransferRequest request;
};

// Parses the text read so far; complete: the request can grow no longer (its limit, a NUL, or a
// caller fallen silent). The line has no terminator: a request is done at its "M" or once a byte
// follows its number; while the text ends in digits it waits for more. Failures before the file
// name are final at once; later ones wait for more while more can come, since the name runs to
// the last double quote and a later quote moves it. The number is an unsigned decimal ending at
// the first non-digit, kept at the largest value when it is longer.
TransferRequestParse ParseTransferRequest(TransferRequestKind kind, std::string_view text,
                                          bool complete);
