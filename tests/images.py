"""File-system images for the tests of shared blocks: a btrfs, an XFS (made
with reflink) or an ext4 file system in a sparse file, loop-mounted for one
test and unmounted at its end, its loop device freed, also where the test
fails.

The mounts are made in a mount namespace of the test process's own
(`private_mounts`), which its children (the program under test) share: when
the process ends, however it ends, the kernel takes the mounts away with the
namespace, and a loop device that `mount -o loop` set up goes with its last
mount. An image's folder that a killed test left behind is removed by the
next test that makes one.

The tests written in C++ use the same images through the command line:

    python3 images.py mount KIND PID   makes an image of KIND for the test
                                       process PID and prints its folder
                                       (the mount point is FOLDER/mnt);
                                       exit 77 and the reason where it
                                       cannot
    python3 images.py unmount FOLDER   unmounts it and removes FOLDER

(the C++ test has entered a namespace of its own, which the command shares:
the command's mount is made there).
"""

import ctypes
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Sparse files: only what the file system writes takes space. XFS takes no
# file system under 300 MB.
# xfs-plain: XFS made without reflink, whose files share no blocks (the
# default of older mkfs.xfs).
SIZES = {"btrfs": 320 << 20, "xfs": 320 << 20, "xfs-plain": 320 << 20, "ext4": 64 << 20}
MAKE = {
    "btrfs": ["mkfs.btrfs", "-q", "-f"],
    "xfs": ["mkfs.xfs", "-q", "-f", "-m", "reflink=1"],
    "xfs-plain": ["mkfs.xfs", "-q", "-f", "-m", "reflink=0"],
    "ext4": ["mkfs.ext4", "-q", "-F"],
}
PACKAGES = {"btrfs": "btrfs-progs", "xfs": "xfsprogs", "xfs-plain": "xfsprogs", "ext4": "e2fsprogs"}
PREFIX = "zwil-image-"
SKIPPED = 77

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18

_private = None


def tool(name):
    """The path of a system tool; a PATH without the sbin folders (a
    user's) still finds it there."""
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or name


def private_mounts():
    """Moves this process into a mount namespace of its own, once; None when
    that worked, else the reason."""
    global _private
    if _private is None:
        _private = _enter_namespace()
    return _private or None


def _enter_namespace():
    if os.geteuid() != 0:
        return "needs root to mount images"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return "a mount namespace is refused here: %s" % os.strerror(ctypes.get_errno())
    # Nothing mounted here may show in the namespace the test came from.
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return "the mounts cannot be made private: %s" % os.strerror(ctypes.get_errno())
    return ""


def unavailable(kind, own_namespace=True):
    """Why an image of kind cannot be had here, or None. Without
    own_namespace the caller has entered one already."""
    reason = private_mounts() if own_namespace else None
    if reason:
        return reason
    if os.geteuid() != 0:
        return "needs root to mount images"
    if tool(MAKE[kind][0]) == MAKE[kind][0]:
        return "%s is missing (package %s)" % (MAKE[kind][0], PACKAGES[kind])
    if tool("mount") == "mount":
        return "mount is missing"
    return None


def _remove_stale():
    """Removes the folders of images whose test process has ended."""
    pattern = os.path.join(tempfile.gettempdir(), PREFIX + "*")
    for folder in glob.glob(pattern):
        try:
            owner = int(os.path.basename(folder)[len(PREFIX):].split("-")[0])
        except ValueError:
            continue
        if not os.path.exists("/proc/%d" % owner):
            # Its mount died with the process's namespace.
            shutil.rmtree(folder, ignore_errors=True)


def make(kind, folder, own_namespace=True):
    """Makes folder/image of kind and mounts it on folder/mnt; None, or the
    reason it cannot."""
    reason = unavailable(kind, own_namespace)
    if reason:
        return reason
    image = os.path.join(folder, "image")
    mount = os.path.join(folder, "mnt")
    os.makedirs(mount, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(SIZES[kind])
    made = subprocess.run([tool(MAKE[kind][0])] + MAKE[kind][1:] + [image], capture_output=True, text=True)
    if made.returncode != 0:
        return "%s failed: %s" % (MAKE[kind][0], made.stderr.strip())
    mounted = subprocess.run([tool("mount"), "-t", kind.split("-")[0], "-o", "loop", image, mount],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        return "the kernel does not mount %s here: %s" % (kind, mounted.stderr.strip())
    # The tests write as root and as nobody.
    os.chmod(mount, 0o755)
    return None


def unmount(folder):
    """Unmounts folder/mnt (waiting a moment for a program still in it, then
    lazily), frees its loop device and removes the folder."""
    mount = os.path.join(folder, "mnt")
    image = os.path.join(folder, "image")
    for _ in range(50):
        if not os.path.ismount(mount):
            break
        if subprocess.run([tool("umount"), mount], capture_output=True).returncode == 0:
            break
        time.sleep(0.1)
    else:
        subprocess.run([tool("umount"), "-l", mount], capture_output=True)
    # mount -o loop frees its device with the mount; one that was set up
    # apart from it would stay.
    listed = subprocess.run([tool("losetup"), "-j", image], capture_output=True, text=True)
    for line in listed.stdout.splitlines():
        subprocess.run([tool("losetup"), "-d", line.split(":")[0]], capture_output=True)
    shutil.rmtree(folder, ignore_errors=True)


def new_folder(owner=None):
    _remove_stale()
    return tempfile.mkdtemp(prefix="%s%d-" % (PREFIX, owner or os.getpid()))


def mounted_image(case, kind):
    """The mount point of a fresh image of kind for the unittest case,
    unmounted by its clean-up; the case is skipped, saying why, where the
    image cannot be had."""
    reason = unavailable(kind)
    if reason:
        case.skipTest("no %s image: %s" % (kind, reason))
    folder = new_folder()
    case.addCleanup(unmount, folder)
    reason = make(kind, folder)
    if reason:
        case.skipTest("no %s image: %s" % (kind, reason))
    return os.path.join(folder, "mnt")


def free_bytes(mount):
    """The bytes free for data on the file system at mount, after
    everything written has reached it (btrfs frees an extent at the
    commit). The blocks available, not the blocks free: btrfs counts its
    metadata (kept twice) among the latter, so a tree node more or less
    would hide what the files freed."""
    fd = os.open(mount, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
        libc = ctypes.CDLL(None, use_errno=True)
        libc.syncfs(fd)
    finally:
        os.close(fd)
    if _type_of(mount) == "btrfs":
        subprocess.run([tool("btrfs"), "filesystem", "sync", mount], capture_output=True)
    s = os.statvfs(mount)
    return s.f_bavail * s.f_frsize


FS_IOC_FIEMAP = 0xC020660B
FIEMAP_EXTENT_DATA_INLINE = 0x200


def stored_inline(path):
    """Whether the file system keeps the file's bytes inside its own records
    (btrfs, small files): such a file has no blocks to share."""
    import fcntl
    import struct
    # struct fiemap: start, length, flags, mapped, count, reserved; then
    # one struct fiemap_extent of 56 bytes.
    request = bytearray(struct.pack("=QQIIII", 0, 0xFFFFFFFFFFFFFFFF, 1, 0, 1, 0) + bytes(56))
    with open(path, "rb") as f:
        fcntl.ioctl(f.fileno(), FS_IOC_FIEMAP, request)
    mapped = struct.unpack_from("=I", request, 20)[0]
    if mapped == 0:
        return False
    flags = struct.unpack_from("=I", request, 32 + 40)[0]
    return bool(flags & FIEMAP_EXTENT_DATA_INLINE)


def _type_of(mount):
    with open("/proc/self/mounts") as f:
        for line in f:
            fields = line.split()
            if len(fields) > 2 and fields[1] == mount:
                return fields[2]
    return None


def main(argv):
    if len(argv) == 4 and argv[1] == "mount" and argv[2] in MAKE and argv[3].isdigit():
        folder = new_folder(int(argv[3]))
        reason = make(argv[2], folder, own_namespace=False)
        if reason:
            unmount(folder)
            print(reason)
            return SKIPPED
        print(folder)
        return 0
    if len(argv) == 3 and argv[1] == "unmount":
        unmount(argv[2])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
