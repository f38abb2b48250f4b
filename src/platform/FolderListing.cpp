#include "FolderListing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

bool FolderListing::list(const QByteArray &nativeFolder, QVector<Entry> &entries, bool throughLink)
{
    entries.clear();
    // A folder whose entries cannot be examined must not look empty to the caller.
    if (::access(nativeFolder.constData(), R_OK | X_OK) != 0)
        return false;
    // A folder replaced by a link since its parent was listed is not what the parent showed.
    const int folderFd
        = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
    if (folderFd < 0)
        return false;
    DIR *folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return false;
    }
    errno = 0;
    while (const struct dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        entries.append({QByteArray(name), FileStatus::of(folderFd, name), QUuid()});
        errno = 0;
    }
    // A listing cut short is no listing: what it missed would look deleted.
    const bool complete = errno == 0;
    ::closedir(folder); // closes folderFd too
    if (!complete)
        entries.clear();
    return complete;
}
