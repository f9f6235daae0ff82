/*
 * Checks the error classification of fetch results. curlStatus must give each listed libcurl
 * result code its ErrorKind and keep libcurl's own text as the message. httpStatusKind must sort
 * HTTP status codes into the kinds callers branch on.
 */
#include "polling/curl_status.h"

#include <gtest/gtest.h>

namespace ixan {
namespace {

TEST(CurlStatus, ResultCodesGiveTheKindsCallersBranchOn) {
    // Codes that are not singled out, such as the TLS connect error, are expected to fall into
    // Other.
    const struct {
        CURLcode code;
        ErrorKind kind;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, ErrorKind::Timeout},
        // The device could not be reached or broke off.
        {CURLE_COULDNT_CONNECT, ErrorKind::Connection},
        {CURLE_COULDNT_RESOLVE_HOST, ErrorKind::Connection},
        {CURLE_SEND_ERROR, ErrorKind::Connection},
        {CURLE_RECV_ERROR, ErrorKind::Connection},
        {CURLE_GOT_NOTHING, ErrorKind::Connection},
        {CURLE_PARTIAL_FILE, ErrorKind::Connection},
        {CURLE_WEIRD_SERVER_REPLY, ErrorKind::Connection},
        // This side's trouble.
        {CURLE_LOGIN_DENIED, ErrorKind::Permission},
        {CURLE_WRITE_ERROR, ErrorKind::Io},
        {CURLE_ABORTED_BY_CALLBACK, ErrorKind::Interrupted},
        {CURLE_FILESIZE_EXCEEDED, ErrorKind::NoSpace},
        {CURLE_OUT_OF_MEMORY, ErrorKind::NoSpace},
        {CURLE_UNSUPPORTED_PROTOCOL, ErrorKind::Unsupported},
        {CURLE_URL_MALFORMAT, ErrorKind::Invalid},
        {CURLE_SSL_CONNECT_ERROR, ErrorKind::Other},
    };
    for (const auto& c : cases) {
        const Status status = curlStatus(c.code, curl_easy_strerror(c.code));
        // On a mismatch the message names the code, its libcurl text and both kinds, so the
        // failing case can be found in the loop.
        EXPECT_EQ(status.kind(), c.kind)
            << "CURLcode " << c.code << " (" << curl_easy_strerror(c.code) << ")\nexpected "
            << errorKindName(c.kind) << "\nactual " << errorKindName(status.kind());
        EXPECT_EQ(status.message(), curl_easy_strerror(c.code));
    }
    // CURLE_OK with an empty message must give a success status.
    EXPECT_TRUE(curlStatus(CURLE_OK, "").ok());
}

// A redirect (302) is no success here either: it gets Other, like a server error (500).
TEST(CurlStatus, HttpStatusCodesGiveTheirKinds) {
    const struct {
        long status;
        ErrorKind kind;
    } cases[] = {
        {401, ErrorKind::Permission}, {403, ErrorKind::Permission}, {404, ErrorKind::NotFound},
        {408, ErrorKind::Timeout},    {504, ErrorKind::Timeout},    {429, ErrorKind::Busy},
        {503, ErrorKind::Busy},       {500, ErrorKind::Other},      {302, ErrorKind::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(httpStatusKind(c.status), c.kind)
            << "HTTP " << c.status << "\nexpected " << errorKindName(c.kind) << "\nactual "
            << errorKindName(httpStatusKind(c.status));
    }
}

}  // namespace
}  // namespace ixan
