/*
 * Maps libcurl result codes and HTTP status codes onto ErrorKind. curlStatus wraps the mapping
 * into a Status, and judge in exchange_pool uses it for finished transfers.
 */
#include "polling/curl_status.h"

#include <utility>

namespace ixan {

ErrorKind curlKind(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return ErrorKind::None;
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        // A transfer cut off before its announced length counts as a lost connection, as does a
        // reply libcurl cannot parse.
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
            return ErrorKind::Connection;
        case CURLE_LOGIN_DENIED:
            return ErrorKind::Permission;
        case CURLE_WRITE_ERROR:
        // Failures of a local read or write callback map to Io.
        case CURLE_READ_ERROR:
            return ErrorKind::Io;
        case CURLE_ABORTED_BY_CALLBACK:
            return ErrorKind::Interrupted;
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_OUT_OF_MEMORY:
            // An answer over CURLOPT_MAXFILESIZE and an allocation failure are both reported as
            // NoSpace.
            return ErrorKind::NoSpace;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_NOT_BUILT_IN:
            return ErrorKind::Unsupported;
        case CURLE_URL_MALFORMAT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return ErrorKind::Invalid;
        default:
            return ErrorKind::Other;
    }
}

// The message is dropped on success, so callers may build it for the error case only.
Status curlStatus(CURLcode code, std::string message) {
    const ErrorKind kind = curlKind(code);
    return kind == ErrorKind::None ? Status::success() : Status::error(kind, std::move(message));
}

// judge calls this only for a code other than 0 and 200. Any code not listed here, a 3xx or
// another 2xx included, becomes Other.
ErrorKind httpStatusKind(long status) {
    switch (status) {
        case 401:
        case 403:
            return ErrorKind::Permission;
        case 404:
            return ErrorKind::NotFound;
        case 408:
        case 504:
            return ErrorKind::Timeout;
        case 429:
        case 503:
            return ErrorKind::Busy;
        default:
            return ErrorKind::Other;
    }
}

}  // namespace ixan
