#pragma once
// The result of an operation of the core: ok, or an error with a message for people and a
// kind for callers. The kind is what decides what a caller does next (keep the spool,
// count a repeat, tell the operator which of several causes it was); the message is what
// goes into the activity log or onto the screen, as the failing library said it.
//
// Every layer returns it. Results that carry more than ok-or-error (rows changed, whether
// a transaction was lost) hold a Status and their own fields beside it.

#include <string>
#include <string_view>
#include <utility>

namespace ixan {

enum class ErrorKind {
    None,         // no error
    NotFound,     // a file, table, data source or host that is not there
    Permission,   // not allowed: file modes, a read-only mount or database, credentials
    Busy,         // locked or in use by someone else; may work later
    Constraint,   // a row refused by a key or other constraint: a repeat of a stored row
    InvalidData,  // values that can never be stored or read as they are
    NoSpace,      // disk or quota full, a file over its size limit
    Io,           // the medium failed
    Timeout,      // a time limit ran out
    Connection,   // a connection that could not be made or was lost
    Interrupted,  // stopped on request (a signal, a cancel)
    Unsupported,  // the driver or system cannot do it
    Invalid,      // the request itself is wrong: a bad argument, path or setting
    Other,
};

// A short English name of the kind, for logs of tests and diagnostics.
std::string_view errorKindName(ErrorKind kind);

class [[nodiscard]] Status {
  public:
    Status() = default;  // ok

    static Status success() { return {}; }
    static Status error(ErrorKind kind, std::string message) {
        return Status(kind == ErrorKind::None ? ErrorKind::Other : kind, std::move(message));
    }

    bool ok() const { return kind_ == ErrorKind::None; }
    explicit operator bool() const { return ok(); }
    ErrorKind kind() const { return kind_; }
    bool is(ErrorKind kind) const { return kind_ == kind; }
    // Empty when ok.
    const std::string& message() const { return message_; }

    // The same error with context in front: "reading /etc/ixan/ixan.cfg: No such file".
    Status prefixed(std::string_view context) const {
        if (ok()) {
            return *this;
        }
        std::string text(context);
        text += ": ";
        text += message_;
        return Status(kind_, std::move(text));
    }

  private:
    Status(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    ErrorKind kind_ = ErrorKind::None;
    std::string message_;
};

}  // namespace ixan
