#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// For the object's life, this thread, and every thread it starts meanwhile, reads and writes
// files by their permission bits alone, as a user without privileges does: root's rights to
// override them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave its effective set. Tests run as
// root in CI, where a file of mode 000 would otherwise be readable. The rights stay permitted
// and come back at the end. A process without them has nothing to drop.
class FileAccessOverrideDropped
{
public:
    FileAccessOverrideDropped()
    {
        _header.version = _LINUX_CAPABILITY_VERSION_3;
        _header.pid = 0;
        if (::syscall(SYS_capget, &_header, _before) != 0)
            return;
        __user_cap_data_struct dropped[2] = {_before[0], _before[1]};
        dropped[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
        _dropped = ::syscall(SYS_capset, &_header, dropped) == 0;
    }
    ~FileAccessOverrideDropped()
    {
        if (_dropped)
            ::syscall(SYS_capset, &_header, _before);
    }
    FileAccessOverrideDropped(const FileAccessOverrideDropped &) = delete;
    FileAccessOverrideDropped &operator=(const FileAccessOverrideDropped &) = delete;

private:
    static unsigned bit(int capability) { return 1u << unsigned(capability); }

    __user_cap_header_struct _header{};
    __user_cap_data_struct _before[2]{};
    bool _dropped = false;
};
