// Linux layer, file-system types: which file systems hold no stored data
// (the scan does not walk them) and which may show a file of another file
// system under an identity of their own (an overlay, FUSE, a network file
// system that may mount a directory of this machine). Known by the type fstatfs gives for the open descriptor, so
// a directory renamed meanwhile cannot be taken for another; only devtmpfs,
// which gives the type of tmpfs, is looked up in the mount table. The one
// table of types is here.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include "platform/linux/linux_state.h"

namespace {

// The kernel makes these files up as they are read: their sizes say nothing
// of their contents (proc shows 0 bytes and delivers text), a read may fail
// or block (sysfs, debugfs, tracefs), and none of them is data of a disk.
constexpr uint32_t notStoredDataTypes[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0xde5e81e4,  // efivarfs
    0x42494e4d,  // binfmt_misc
    0x0187,      // autofs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x67596969,  // rpc_pipefs
    0x6e667364,  // nfsd
    0x9fa2,      // usbdevfs
    0xabba1974,  // xenfs
    0x6c6f6f70,  // binderfs
    0x07655821,  // resctrl
};
constexpr uint32_t tmpfsType = 0x01021994;
// An overlay shows the files of its lower directory under its own device
// (with xino under other inode numbers); a FUSE file system (bindfs, sshfs,
// virtiofs) and a network file system (NFS, SMB, 9p, Ceph) may mount a
// directory of this very machine, with their own inode numbers and times.
constexpr uint32_t showsOtherFilesTypes[] = {
    0x794c7630,  // overlay
    0x65735546,  // fuse (virtiofs too)
    0x6969,      // nfs
    0x517b,      // smb
    0xff534d42,  // cifs
    0xfe534d42,  // smb2
    0x01021997,  // 9p
    0x00c36400,  // ceph
};

uint32_t typeOf(int fd) {
    struct statfs s {};
    if (fstatfs(fd, &s) != 0) return 0;
    return static_cast<uint32_t>(s.f_type);
}

// devtmpfs gives the type of tmpfs; only the mount table tells the two
// apart. The answer for the last device asked is kept: a walk asks for
// every directory of a tree, all on one device.
bool isDevtmpfs(int fd) {
    static dev_t lastDevice = 0;
    static bool lastAnswer = false;
    static bool asked = false;
    struct stat s {};
    if (fstat(fd, &s) != 0) return false;
    if (asked && s.st_dev == lastDevice) return lastAnswer;
    bool found = false;
    if (FILE* table = std::fopen("/proc/self/mountinfo", "re")) {
        char line[4096];
        while (!found && std::fgets(line, sizeof line, table) != nullptr) {
            // "id parent major:minor root mountpoint options [tags] - type source ..."
            unsigned major = 0, minor = 0;
            const char* separator = std::strstr(line, " - ");
            if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2 || separator == nullptr) continue;
            found = makedev(major, minor) == s.st_dev && std::strncmp(separator + 3, "devtmpfs ", 9) == 0;
        }
        std::fclose(table);
    }
    asked = true;
    lastDevice = s.st_dev;
    lastAnswer = found;
    return found;
}

}  // namespace

namespace platform::linuxlayer {

bool holdsStoredData(int fd) {
    uint32_t type = typeOf(fd);
    for (uint32_t pseudo : notStoredDataTypes)
        if (type == pseudo) return false;
    return type != tmpfsType || !isDevtmpfs(fd);
}

bool onOverlay(int fd) {
    const uint32_t type = typeOf(fd);
    for (uint32_t shows : showsOtherFilesTypes)
        if (type == shows) return true;
    return false;
}

// fstatfs is dear on some file systems (tmpfs adds up counters of every
// processor under a lock, and every reader asks at once), so the answer for
// the mount of the last file asked is kept, per thread, by the mount's
// unique number: a mount's file system never changes, and that number is
// never given to another mount. A kernel without such numbers (before 6.8)
// is asked for every file.
bool fileOnOverlay(int fd) {
    constexpr unsigned mountIdUnique = 0x00004000U;  // STATX_MNT_ID_UNIQUE
    thread_local uint64_t lastMount = 0;
    thread_local bool lastAnswer = false;
    struct statx x {};
    if (statx(fd, "", AT_EMPTY_PATH, mountIdUnique, &x) != 0 || (x.stx_mask & mountIdUnique) == 0)
        return onOverlay(fd);
    if (lastMount == 0 || x.stx_mnt_id != lastMount) {
        lastAnswer = onOverlay(fd);
        lastMount = x.stx_mnt_id;
    }
    return lastAnswer;
}

}  // namespace platform::linuxlayer
