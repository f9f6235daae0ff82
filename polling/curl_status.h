#pragma once
// libcurl's result codes and HTTP status codes as a Status.

#include <curl/curl.h>

#include <string>

#include "common/status.h"

namespace ixan {

// The kind that `code` stands for: OPERATION_TIMEDOUT Timeout; COULDNT_CONNECT,
// COULDNT_RESOLVE_HOST, SEND_ERROR, RECV_ERROR, GOT_NOTHING and a broken answer
// Connection; LOGIN_DENIED Permission; WRITE_ERROR Io; ABORTED_BY_CALLBACK Interrupted;
// FILESIZE_EXCEEDED and OUT_OF_MEMORY NoSpace; None for CURLE_OK.
ErrorKind curlKind(CURLcode code);

// An error of that kind with `message`; success for CURLE_OK.
Status curlStatus(CURLcode code, std::string message);

// The kind of an HTTP status other than 200: 401 and 403 Permission, 404 NotFound, 408 and
// 504 Timeout, 429 and 503 Busy, Other for the rest.
ErrorKind httpStatusKind(long status);

}  // namespace ixan
