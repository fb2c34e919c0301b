/*
 * Both functions are lookups with a fallback, so a message always has something to show: a switch
 * over errno values, and the user database for uids.
 */
#include "platform/posix/ErrorWords.h"

#include <pwd.h>

#include <cerrno>
#include <cstring>

std::string ErrorInWords(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case ENOTDIR: return "a part of its path is not a folder";
    case EISDIR: return "it is a folder";
    case ELOOP: return "its path leads round a loop of symbolic links";
    case ENAMETOOLONG: return "its name is too long";
    case EACCES:
    case EPERM: return "permission denied";
    case ENXIO:
    case ENODEV: return "no such device";
    case EBUSY: return "in use by another program";
    case EROFS: return "the file system is read-only";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file has reached its size limit";
    case EIO: return "the device reports an input or output error";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case ENOMEM: return "the system is out of memory";
    case ETXTBSY: return "a running program is using it";
    default: break;
    }
    // An unlisted value such as EINVAL, 22 on Linux, gives "the system reports error 22 (Invalid
    // argument)".
    return "the system reports error " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

std::string UserName(uid_t user) {
    const passwd* entry = getpwuid(user);
    // Null covers both an unknown uid and a failed lookup. The entry is static storage that later
    // calls may overwrite, so the name is copied out here.
    return entry != nullptr ? entry->pw_name : "user " + std::to_string(user);
}
