#pragma once
// errno of a failed system call as a Status.

#include <string_view>

#include "common/status.h"

namespace ixan {

// The kind that errno value `error` stands for (ENOENT: NotFound, EACCES/EPERM/EROFS:
// Permission, ENOSPC/EDQUOT/EFBIG: NoSpace, ...).
ErrorKind errnoKind(int error);

// An error of that kind with the message "<what>: <strerror text>"; what names the
// call and its object, e.g. "open /var/lib/ixan/spool".
Status errnoStatus(int error, std::string_view what);

}  // namespace ixan
